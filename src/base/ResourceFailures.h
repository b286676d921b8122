#pragma once
// A process-wide tally of shaders and textures that failed to load or build. The player goes on
// without them (the picture loses the effect); tools that must not pass such a picture off as
// good read the count.
void NoteResourceFailure();
int ResourceFailureCount();
