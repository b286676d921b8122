/*
 * Float and Text move their value through the context's result and text registers. WriteTo
 * publishes the value, ReadFrom takes what an upstream evaluation left, and Exchange hands the
 * value to the archive cursor under the given name.
 */
#include "graph/Value.h"

#include "document/ArchiveCursor.h"
#include "graph/RenderContext.h"

void Float::WriteTo(RenderContext& ctx) { ctx.resultRegister = value; }
void Float::ReadFrom(RenderContext& ctx) { value = ctx.resultRegister; }
void Float::Exchange(const char* name, const ArchiveCursor& cursor) { cursor.ExchangeFloat(name, &value); }

void Text::WriteTo(RenderContext& ctx) { ctx.textRegister = value; }
void Text::ReadFrom(RenderContext& ctx) { value = ctx.textRegister; }
void Text::Exchange(const char* name, const ArchiveCursor& cursor) { cursor.ExchangeString(name, value); }
