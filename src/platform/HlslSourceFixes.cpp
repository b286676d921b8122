#include "platform/HlslSourceFixes.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace {

// ASCII only: any other byte becomes a one-character punctuation token.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a block comment starting at i ("/*"); returns the index after it.
size_t SkipBlockComment(std::string_view t, size_t i, int& line) {
    i += 2;
    while (i < t.size() && !(t[i] == '*' && i + 1 < t.size() && t[i + 1] == '/')) {
        if (t[i] == '\n') ++line;
        ++i;
    }
    return std::min(t.size(), i + 2);
}

// Replaces `length` bytes at `offset` with `text`; a length of 0 is a pure insertion.
struct Edit {
    size_t offset;
    size_t length;
    std::string text;
};

std::string CountNewlines(std::string_view range) {
    // Returns only the newlines of the range, for example "\n\n" for "a\nb\nc".
    return std::string(static_cast<size_t>(std::count(range.begin(), range.end(), '\n')), '\n');
}

std::string ApplyEdits(std::string_view text, std::vector<Edit> edits) {
    // The stable sort keeps edits at the same offset in the order they were pushed. Several
    // insertions at one offset therefore all apply, in push order, which callers rely on when they
    // nest inserted braces.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    for (const Edit& e : edits) {
        // An edit is dropped when it starts inside text already consumed by an earlier edit, or
        // when it runs past the end. For example, with {5, 3, "x"} applied first, a later {6, 0,
        // "y"} is skipped.
        if (e.offset < at || e.offset + e.length > text.size()) continue;  // overlapping: keep the first
        out.append(text.substr(at, e.offset - at));
        out += e.text;
        // A replaced range keeps its line ends so that later lines stay where they were.
        out += CountNewlines(text.substr(e.offset, e.length));
        // Replacing "a\nb" with "c" writes "c\n", so every following line keeps its number.
        at = e.offset + e.length;
    }
    out.append(text.substr(at));
    return out;
}

// Tokens of one text with their bracket pairs and enclosing blocks precomputed. All lookups are
// then constant time, and any index past the end reads as an empty token.
class TokenView {
public:
    TokenView(std::string_view text) : text_(text), tokens_(TokenizeHlsl(text)) {
        // Bracket pairs and the innermost open block of every token, in one pass, so that the
        // rewrites stay linear on any text.
        match_.assign(tokens_.size(), npos);
        // Parentheses, square brackets and braces are matched on separate stacks (index 0, 1 and
        // 2), so a stray bracket of one kind never unbalances another kind. An unmatched closer
        // keeps npos.
        enclosing_.assign(tokens_.size(), npos);
        std::vector<size_t> open[3];
        for (size_t i = 0; i < tokens_.size(); ++i) {
            // This is recorded before the token is pushed or popped. A '{' therefore gets the
            // block outside it, while a '}' gets its own opening brace, which is still on the
            // stack.
            enclosing_[i] = open[2].empty() ? npos : open[2].back();
            const std::string_view s = Text(i);
            if (s.size() != 1) continue;
            const size_t kind = s == "(" || s == ")" ? 0 : s == "[" || s == "]" ? 1 : s == "{" || s == "}" ? 2 : 3;
            if (kind == 3) continue;
            if (s == "(" || s == "[" || s == "{") {
                open[kind].push_back(i);
            } else if (!open[kind].empty()) {
                match_[i] = open[kind].back();
                match_[open[kind].back()] = i;
                open[kind].pop_back();
            }
        }
    }

    size_t size() const { return tokens_.size(); }
    const HlslToken& operator[](size_t i) const { return tokens_[i]; }
    std::string_view Text(size_t i) const {
        // An out-of-range index yields an empty view, so Is and IsIdent are simply false past the
        // end. Callers can probe i + 1 or i + 2 without bounds checks.
        return i < tokens_.size() ? text_.substr(tokens_[i].offset, tokens_[i].length) : std::string_view();
    }
    bool Is(size_t i, std::string_view s) const { return i < tokens_.size() && Text(i) == s; }
    bool IsIdent(size_t i) const { return i < tokens_.size() && tokens_[i].kind == HlslToken::Identifier; }
    // Unlike Text, this does not check the index, so i must be a valid token.
    size_t End(size_t i) const { return tokens_[i].offset + tokens_[i].length; }

    // Index of the bracket closing the one at i (or opening it, for a closing bracket), or npos.
    size_t Match(size_t i) const { return i < match_.size() ? match_[i] : npos; }
    // match_ is filled in both directions, so a closing bracket's lookup already returns its
    // opener.
    size_t MatchBack(size_t i) const { return Match(i); }
    // The innermost '{' still open at token i, or npos.
    size_t EnclosingBlock(size_t i) const { return i < enclosing_.size() ? enclosing_[i] : npos; }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    std::string_view text_;
    // Kept alongside text_, whose offsets each token indexes.
    std::vector<HlslToken> tokens_;
    std::vector<size_t> match_;
    std::vector<size_t> enclosing_;
};

bool IsScalarTypeName(std::string_view s) {
    // Only scalar names are listed, so casts such as (float4[2]) are left untouched.
    static const char* const kNames[] = {"float", "int", "uint", "bool", "half", "double", "dword"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return s == n; });
}

// "unsigned int" and a bare "unsigned" before a name, as C++ headers shared with shaders write them.
void FixUnsigned(const TokenView& tv, std::string_view text, size_t base, std::vector<Edit>& edits) {
    // Each edit offset is relative to the outer text: `base` is where `tv`'s text starts within
    // it.
    for (size_t i = 0; i < tv.size(); ++i) {
        if (tv[i].kind == HlslToken::Directive) {
            // Macros such as "#define UINT32 unsigned int" expand where the front end sees them.
            std::string_view directive = tv.Text(i);
            // Skips blanks between '#' and the directive name.
            size_t at = directive.find_first_not_of(" \t", 1);
            if (at != std::string_view::npos && directive.substr(at, 6) == "define") {
                // A directive is a single token, so the text after "define" is tokenized on its
                // own. It is fixed with `base` advanced to where that text starts, which lets
                // "#define U unsigned int" become "#define U uint" in the outer text.
                TokenView inner(directive.substr(at + 6));
                FixUnsigned(inner, directive.substr(at + 6), base + tv[i].offset + at + 6, edits);
            }
            continue;
        }
        if (!tv.Is(i, "unsigned")) continue;
        // "unsigned int" is replaced as one span from the first token's start to the second's end,
        // so the space between them goes too.
        if (tv.Is(i + 1, "int"))
            edits.push_back({base + tv[i].offset, tv.End(i + 1) - tv[i].offset, "uint"});
        else if (tv.IsIdent(i + 1) || tv.Is(i + 1, ")") || tv.Is(i + 1, ">"))
            edits.push_back({base + tv[i].offset, tv[i].length, "uint"});
    }
    (void)text;
}

// Index of the last token of the operand starting at j: a call or constructor, a parenthesised
// expression or a name with members and subscripts. npos when it is anything else.
size_t OperandEnd(const TokenView& tv, size_t j) {
    size_t end;
    // For "a.b[2].c" starting at a, end moves to a, then to b, then to the ']' of the subscript,
    // then to c. An unmatched bracket makes end npos and ends the walk.
    if (tv.IsIdent(j) && tv.Is(j + 1, "(")) {
        end = tv.Match(j + 1);
    } else if (tv.IsIdent(j)) {
        end = j;
    } else if (tv.Is(j, "(")) {
        end = tv.Match(j);
    } else {
        return TokenView::npos;
    }
    while (end != TokenView::npos) {
        if (tv.Is(end + 1, ".") && tv.IsIdent(end + 2)) end += 2;
        else if (tv.Is(end + 1, "[")) end = tv.Match(end + 1);
        else break;
    }
    return end;
}

// Element-wise copies for a cast to T[n], from every shape with n components: vectors, arrays of
// vectors or scalars, and float matrices (row by row, as HLSL orders their elements).
std::string CastHelpers(const std::string& type, int n) {
    // For type float and n 8, this is "quolm_float8", a typedef of float[8], and every overload is
    // named "quolm_cast_float8". The typedef is always the first line, which FixLegacyHlsl uses to
    // split and guard each set.
    const std::string array = "quolm_" + type + std::to_string(n);
    const std::string fn = "quolm_cast_" + type + std::to_string(n);
    const char* const comps = "xyzw";
    std::string out = "typedef " + type + " " + array + "[" + std::to_string(n) + "];\n";
    for (const char* base : {"float", "int", "uint", "bool"}) {
        // k is the vector width of the source. Only widths that divide n are generated, taking m =
        // n / k vectors. For n 6 and base int, k 1, 2 and 3 give parameters int v[6], int2 v[3]
        // and int3 v[2].
        for (int k = 1; k <= 4; ++k) {
            if (n % k) continue;
            const int m = n / k;
            const std::string vec = std::string(base) + (k > 1 ? std::to_string(k) : "");
            std::string elements;
            for (int e = 0; e < n; ++e) {
                if (e) elements += ", ";
                // Element e comes from vector e / k, component e % k. For k 2, element 3 is
                // float(v[1].y).
                elements += type + "(v[" + std::to_string(e / k) + "]" + (k > 1 ? std::string(".") + comps[e % k] : "") + ")";
            }
            out += array + " " + fn + "(" + vec + " v[" + std::to_string(m) + "]) { " + array + " r = { " + elements +
                   " }; return r; }\n";
            // A single vector of exactly n components also gets an overload taking the vector
            // itself, not a one-element array.
            if (m == 1 && k > 1) {
                std::string parts;
                for (int e = 0; e < k; ++e) parts += std::string(e ? ", " : "") + type + "(v." + comps[e] + ")";
                out += array + " " + fn + "(" + vec + " v) { " + array + " r = { " + parts + " }; return r; }\n";
            }
        }
    }
    // Matrix sources exist only for float and only for shapes whose element count is n. 1x1 is
    // left out because the scalar array overload already covers it.
    for (int rows = 1; rows <= 4; ++rows) {
        for (int cols = 1; cols <= 4; ++cols) {
            if (rows * cols != n || (rows == 1 && cols == 1)) continue;
            std::string elements;
            for (int e = 0; e < n; ++e)
                elements += std::string(e ? ", " : "") + type + "(v[" + std::to_string(e / cols) + "][" +
                            std::to_string(e % cols) + "])";
            out += array + " " + fn + "(float" + std::to_string(rows) + "x" + std::to_string(cols) + " v) { " + array +
                   " r = { " + elements + " }; return r; }\n";
        }
    }
    return out;
}

// (T[n])expr: a constructor with n scalar arguments initialising a declaration becomes an
// initialiser list; anything else calls a generated element-wise copy.
// A global static initialised by such a copy ("static float a[8] = (float[8])cbArray;") is not a
// constant the front end can fold: its initialiser becomes an assignment in `globalInits`, which
// the entry point runs first.
void FixArrayCasts(const TokenView& tv, std::string_view text, std::vector<Edit>& edits, std::string& helpers,
                   std::string* globalInits) {
    // Tracks which type-and-count sets were already emitted into `helpers` during this call.
    std::set<std::string> helpersMade;
    // Six tokens of cast, "( T [ n ] )", plus at least one operand token must fit.
    for (size_t i = 0; i + 6 < tv.size(); ++i) {
        if (!tv.Is(i, "(") || !IsScalarTypeName(tv.Text(i + 1)) || !tv.Is(i + 2, "[") ||
            tv[i + 3].kind != HlslToken::Number || !tv.Is(i + 4, "]") || !tv.Is(i + 5, ")"))
            continue;
        const std::string count(tv.Text(i + 3));
        char* endp = nullptr;
        // The count is parsed as decimal and accepted from 2 to 64, optionally with a u or U
        // suffix. Anything else, such as a hex literal whose parse stops at 'x', leaves the cast
        // alone.
        const long n = std::strtol(count.c_str(), &endp, 10);
        if (n < 2 || n > 64 || (*endp && *endp != 'u' && *endp != 'U')) continue;
        const size_t j = i + 6;
        // Only operands that OperandEnd can bound are rewritten; anything else stays for the front
        // end to reject.
        const size_t end = OperandEnd(tv, j);
        if (end == TokenView::npos) continue;
        const std::string type(tv.Text(i + 1));
        // "T name[n] = (T[n])ctor(...)": a declaration, where an initialiser list is allowed.
        if (i > 1 && tv.Is(i - 1, "=") && tv.Is(i - 2, "]") && tv.IsIdent(j) && tv.Is(j + 1, "(") && end == tv.Match(j + 1) &&
            end - j < 1024) {
            // Counts top-level commas. An empty argument list would still count 1, which the `end
            // > j + 2` test below rejects.
            int args = 1, depth = 0;
            for (size_t k = j + 2; k < end; ++k) {
                const std::string_view s = tv.Text(k);
                if (s == "(" || s == "[" || s == "{") ++depth;
                else if (s == ")" || s == "]" || s == "}") --depth;
                else if (s == "," && depth == 0) ++args;
            }
            if (args == n && end > j + 2) {
                // "float a[3] = (float[3])float3(1, 2, 3);" becomes "float a[3] = { 1, 2, 3 };".
                // The span from the cast's '(' through the call's '(' becomes "{", and the call's
                // ')' becomes "}".
                edits.push_back({tv[i].offset, tv.End(j + 1) - tv[i].offset, "{"});
                edits.push_back({tv[end].offset, 1, "}"});
                // Resumes after the call's opening parenthesis, so casts inside the arguments are
                // still found.
                i = j + 1;
                continue;
            }
        }
        const std::string key = type + std::to_string(n);
        if (helpersMade.insert(key).second) helpers += CastHelpers(type, static_cast<int>(n));
        // The global initialiser case: a declarator's ']' and '=' before the cast, ';' after the
        // operand, and no enclosing block.
        if (globalInits && i > 3 && tv.Is(i - 1, "=") && tv.Is(i - 2, "]") && tv.Is(end + 1, ";") &&
            tv.EnclosingBlock(i) == TokenView::npos) {
            const size_t open = tv.Match(i - 2);
            // Starts at the declared name, just before the declarator's '['.
            size_t first = open == TokenView::npos || open == 0 ? TokenView::npos : open - 1;
            // Walks back at most eight tokens before the '[', stopping at ';', '}' or a directive.
            // This finds the start of the declaration.
            while (first != TokenView::npos && first > 0 && !tv.Is(first - 1, ";") && !tv.Is(first - 1, "}") &&
                   tv[first - 1].kind != HlslToken::Directive && first + 8 > open)
                --first;
            bool isStatic = false;
            for (size_t k = first; first != TokenView::npos && k < open; ++k) isStatic |= tv.Is(k, "static");
            // A const static keeps its cast as written, since it could not be assigned later. Only
            // the first two tokens are checked for const.
            if (isStatic && tv.IsIdent(open - 1) && !tv.Is(first, "const") && !tv.Is(first + 1, "const")) {
                *globalInits += std::string(tv.Text(open - 1)) + " = quolm_cast_" + key + "(" +
                                std::string(text.substr(tv[j].offset, tv.End(end) - tv[j].offset)) + "); ";
                // The same declaration shrinks to "static float a[8];" by removing everything from
                // '=' through the operand.
                edits.push_back({tv[i - 1].offset, tv.End(end) - tv[i - 1].offset, ""});
                i = end;
                continue;
            }
        }
        // The general case: "(float[8])x.y" becomes "quolm_cast_float8(x.y)". The cast tokens
        // become the call's opening, and the closing parenthesis is inserted after the operand.
        edits.push_back({tv[i].offset, tv.End(i + 5) - tv[i].offset, "quolm_cast_" + key + "("});
        edits.push_back({tv.End(end), 0, ")"});
        // Skips only the cast tokens, so casts nested inside the operand are rewritten too. Their
        // edits do not overlap these.
        i += 5;
    }
}

// Where the body of the entry point opens (the index of its '{'), or npos when this text does not
// define it.
size_t EntryPointBody(const TokenView& tv, const std::string& entryPoint) {
    // Starts at 1 because a function definition needs a return type before its name.
    for (size_t i = 1; i + 2 < tv.size(); ++i) {
        // Only names outside every block can be a definition; a call inside a body has an
        // enclosing block.
        if (!tv.IsIdent(i) || tv.Text(i) != entryPoint || !tv.Is(i + 1, "(") || tv.EnclosingBlock(i) != TokenView::npos)
            continue;
        size_t k = tv.Match(i + 1);
        if (k == TokenView::npos) continue;
        // Steps over a return semantic such as ": SV_Target".
        if (tv.Is(k + 1, ":") && tv.IsIdent(k + 2)) k += 2;
        if (tv.Is(k + 1, "{")) return k + 1;
    }
    return TokenView::npos;
}

// for (T a = x, b = y; ...) becomes { T a, b; for (a = x, b = y; ...) ... } with the block closed
// where the enclosing block ends, so the names stay visible after the loop as they did there.
void HoistLoopVariables(const TokenView& tv, std::vector<Edit>& edits) {
    // Finds "for ( T name" where the token after the name is '=', ',' or ';'.
    for (size_t i = 0; i + 4 < tv.size(); ++i) {
        if (!tv.Is(i, "for") || !tv.Is(i + 1, "(")) continue;
        size_t t = i + 2;
        // A const loop variable is left alone, since the hoisted form assigns it inside the loop
        // header.
        if (tv.Is(t, "const")) continue;
        if (!tv.IsIdent(t) || !tv.IsIdent(t + 1)) continue;
        const std::string_view after = tv.Text(t + 2);
        if (after != "=" && after != "," && after != ";") continue;
        // The statement must stand in a block: after ';', '{', '}' or the loop's attributes.
        size_t first = i;
        // Walks back over attributes such as [unroll] or [loop] so the declaration is inserted
        // before them.
        while (first > 0 && tv.Is(first - 1, "]")) {
            size_t open = tv.MatchBack(first - 1);
            if (open == TokenView::npos) break;
            first = open;
        }
        // The loop must start a statement. If it were, for example, the unbraced body of an if,
        // the inserted "{ T a; " would change what the if controls.
        if (first == 0 || !(tv.Is(first - 1, ";") || tv.Is(first - 1, "{") || tv.Is(first - 1, "}"))) continue;
        // The enclosing block's closing brace.
        const size_t block = tv.EnclosingBlock(i);
        // Without an enclosing block whose closing brace is known, there is nowhere to close the
        // inserted block.
        const size_t close = block == TokenView::npos ? TokenView::npos : tv.Match(block);
        if (close == TokenView::npos) continue;
        // Declarators up to the first top-level ';'.
        std::vector<std::string> names;
        size_t k = t + 1;
        int nest = 0;
        bool expectName = true, ok = true;
        // Reads the declarators from the first name up to the top-level ';', within 1024 tokens. A
        // bracket where a name is expected, an unmatched closer or an array declarator rejects the
        // loop.
        for (; k < tv.size() && k < t + 1024; ++k) {
            const std::string_view s = tv.Text(k);
            if (s == "(" || s == "[" || s == "{") {
                if (expectName) ok = false;
                ++nest;
            } else if (s == ")" || s == "]" || s == "}") {
                if (nest-- == 0) ok = false;
            } else if (nest == 0 && s == ";") {
                break;
            } else if (nest == 0 && s == ",") {
                expectName = true;
                continue;
            }
            if (expectName) {
                if (!tv.IsIdent(k) || tv.Is(k + 1, "[")) ok = false;
                // Each declarator contributes its name; initialisers, with any brackets nested in
                // them, are skipped.
                names.emplace_back(tv.Text(k));
                expectName = false;
            }
            if (!ok) break;
        }
        if (!ok || names.empty() || k >= tv.size() || !tv.Is(k, ";")) continue;
        std::string declaration = "{ " + std::string(tv.Text(t)) + " ";
        for (size_t n = 0; n < names.size(); ++n) declaration += (n ? ", " : "") + names[n];
        declaration += "; ";
        // "{ for (int i = 0; i < 4; ++i) f(i); g(i); }" becomes "{ { int i; for (i = 0; i < 4;
        // ++i) f(i); g(i); } }". The declaration goes in before the loop or its attributes.
        edits.push_back({tv[first].offset, 0, declaration});
        // Removes the type and the whitespace up to the first name.
        edits.push_back({tv[t].offset, tv[t + 1].offset - tv[t].offset, ""});
        // Several loops in one block each insert "} " at the same closing brace. ApplyEdits keeps
        // every insertion there, so the braces stay balanced.
        edits.push_back({tv[close].offset, 0, "} "});
    }
}

// return v; in a function returning struct R, where v is a struct of another type with the same
// member names: copied member by member, as the old compiler converted it.
void FixStructReturns(const TokenView& tv, const std::string& name, const HlslFixOptions& options,
                      std::vector<Edit>& edits) {
    // Without the struct member table there is no member list to copy.
    if (!options.structs) return;
    for (size_t i = 0; i + 2 < tv.size(); ++i) {
        // Only returns on lines listed for this file name, as (name, line) pairs in
        // structReturnLines, are rewritten.
        if (!tv.Is(i, "return") || !options.structReturnLines.count({name, tv[i].line})) continue;
        size_t end = OperandEnd(tv, i + 1);
        // The returned value must end right before ';'. A call such as "return f(x);" is excluded
        // by the '(' after its name.
        if (end == TokenView::npos || !tv.Is(end + 1, ";") || tv.Is(i + 2, "(")) continue;
        // The function's return type: the name before "name(...)" that opens the outermost block.
        size_t body = tv.EnclosingBlock(i);
        while (body != TokenView::npos && tv.EnclosingBlock(body) != TokenView::npos) body = tv.EnclosingBlock(body);
        // Climbs to the outermost open block, the function body. It needs at least "R f ( ) {"
        // before it.
        if (body == TokenView::npos || body < 3) continue;
        size_t p = body - 1;
        // Steps back over a return semantic such as ": NAME" between the ')' and the body.
        if (tv.IsIdent(p) && p >= 2 && tv.Is(p - 1, ":")) p -= 2;
        if (!tv.Is(p, ")")) continue;
        size_t open = tv.MatchBack(p);
        // Takes the return type as the identifier right before the function name, so "static R
        // f(...)" still yields R.
        if (open == TokenView::npos || open < 2 || !tv.IsIdent(open - 1) || !tv.IsIdent(open - 2)) continue;
        const std::string type(tv.Text(open - 2));
        auto members = options.structs->find(type);
        if (members == options.structs->end() || members->second.empty()) continue;
        std::string value;
        // Joins the value's tokens without spaces. This is enough for names, members, subscripts
        // and parenthesised expressions.
        for (size_t k = i + 1; k <= end; ++k) value += std::string(tv.Text(k));
        std::string copy = "{ " + type + " quolm_result; ";
        for (const std::string& m : members->second) copy += "quolm_result." + m + " = " + value + "." + m + "; ";
        copy += "return quolm_result; }";
        // With R's members x and y, "return v;" becomes "{ R quolm_result; quolm_result.x = v.x;
        // quolm_result.y = v.y; return quolm_result; }".
        edits.push_back({tv[i].offset, tv.End(end + 1) - tv[i].offset, copy});
    }
}


// Integer matrices: SPIR-V has none, so int2x3 becomes quolm_int2x3, a typedef of int3[2] with
// the same m[row], m[row][col] indexing, and whatever the front end would need a matrix for
// (constructors, casts, splats, _m01 access, element-wise operators, mul) becomes a call to a
// generated helper. Declarations whose memory layout the host sees (constant buffers, plain
// globals, members of structs used as a resource's element) stay as they are and are refused.

struct MatrixType {
    std::string elem;  // int, uint or bool
    int rows = 0;
    int cols = 0;
    // Lets callers resume scanning after the type, which spans eight tokens for matrix<...>.
    size_t last = 0;  // the type's last token
    // For uint with 2 rows and 3 columns this is quolm_uint2x3. Stripping the first six characters
    // gives the suffix of its quolm_make_ helpers.
    std::string Name() const { return "quolm_" + elem + std::to_string(rows) + "x" + std::to_string(cols); }
    // One row of the matrix: int3 for int2x3, or plain int when there is one column.
    std::string Vector() const { return cols > 1 ? elem + std::to_string(cols) : elem; }
};

std::string MatrixElement(std::string_view scalar) {
    // Min-precision names fold into int or uint. Any other name returns empty, which MatrixTypeAt
    // treats as "not an integer matrix".
    if (scalar == "int" || scalar == "min16int" || scalar == "min12int") return "int";
    if (scalar == "uint" || scalar == "dword" || scalar == "min16uint") return "uint";
    if (scalar == "bool") return "bool";
    return "";
}

// The integer matrix type spelled at token i (int2x3, matrix<uint, 2, 4>, or its lowered name).
bool MatrixTypeAt(const TokenView& tv, size_t i, MatrixType& type) {
    if (!tv.IsIdent(i)) return false;
    std::string_view s = tv.Text(i);
    if (s == "matrix") {
        // Requires exactly "matrix < T , R , C >", with single-digit sizes from 1 to 4.
        if (!tv.Is(i + 1, "<") || !tv.Is(i + 3, ",") || !tv.Is(i + 5, ",") || !tv.Is(i + 7, ">")) return false;
        const std::string_view r = tv.Text(i + 4), c = tv.Text(i + 6);
        if (r.size() != 1 || c.size() != 1 || r[0] < '1' || r[0] > '4' || c[0] < '1' || c[0] > '4') return false;
        type = {MatrixElement(tv.Text(i + 2)), r[0] - '0', c[0] - '0', i + 7};
    } else {
        // Lowered names are recognised as well, so passes run on already lowered text still know
        // quolm_int2x3.
        if (s.rfind("quolm_", 0) == 0) s.remove_prefix(6);
        if (s.size() < 4 || s[s.size() - 2] != 'x') return false;
        // For "int2x3", the characters before and after the 'x' give 2 rows and 3 columns, and
        // "int" gives the element. A float name yields an empty element and is refused.
        const char r = s[s.size() - 3], c = s[s.size() - 1];
        if (r < '1' || r > '4' || c < '1' || c > '4') return false;
        type = {MatrixElement(s.substr(0, s.size() - 3)), r - '0', c - '0', i};
    }
    // A 1x1 shape is a scalar and is not treated as a matrix.
    return !type.elem.empty() && type.rows * type.cols > 1;
}

// A primary ending at j: a name or number, a call, a parenthesised expression, with members and
// subscripts. Returns its last token, or npos.
size_t PrimaryEnd(const TokenView& tv, size_t j) {
    // Unlike OperandEnd, a number literal is also a complete primary.
    if (j < tv.size() && tv[j].kind == HlslToken::Number) return j;
    return OperandEnd(tv, j);
}

// The first token of the primary whose last token is j, or npos.
size_t PrimaryStart(const TokenView& tv, size_t j) {
    if (j >= tv.size()) return TokenView::npos;
    size_t start = j;
    for (;;) {
        // For "a.b[i]" ending at ']': the subscript leads to b, then the '.' before b leads back
        // to a, which is returned.
        if (tv.Is(start, "]") || tv.Is(start, ")")) {
            const size_t open = tv.Match(start);
            // An unmatched bracket, or one whose partner lies after it, has no primary.
            if (open == TokenView::npos || open > start) return TokenView::npos;
            // A ')' with no name before its '(' is a parenthesised expression, which starts at
            // that '('.
            if (tv.Is(start, ")") && !(open > 0 && tv.IsIdent(open - 1))) return open;
            start = open - 1;
            if (tv.Is(open, "(")) {  // a call: its name may follow a member access
                // A call such as "s.f(x)" continues through the member access to s.
                if (start >= 2 && tv.Is(start - 1, ".")) { start -= 2; continue; }
                return start;
            }
            // Stops when there is no token before the bracket to extend to.
            if (start == TokenView::npos || open == 0) return TokenView::npos;
            continue;
        }
        if (tv.IsIdent(start) || tv[start].kind == HlslToken::Number) {
            if (start >= 2 && tv.Is(start - 1, ".")) { start -= 2; continue; }
            return start;
        }
        return TokenView::npos;
    }
}

struct MatrixName {
    // Struct members use npos as well, so they are found through any value of the struct.
    size_t scope;  // the '{' of the block declaring it, npos for globals and struct members
    MatrixType type;
};

using MatrixNames = std::multimap<std::string, MatrixName, std::less<>>;

// Whether the block opening at `scope` is open at token i.
bool InScope(const TokenView& tv, size_t scope, size_t i) {
    // A global or struct-member declaration is visible everywhere.
    if (scope == TokenView::npos) return true;
    // Enclosing blocks are visited outward, and their opening indices only decrease, so the walk
    // stops once it passes `scope`.
    for (size_t b = tv.EnclosingBlock(i); b != TokenView::npos && b >= scope; b = tv.EnclosingBlock(b))
        if (b == scope) return true;
    return false;
}

const MatrixType* LookupMatrix(const TokenView& tv, const MatrixNames& names, size_t i) {
    const MatrixType* found = nullptr;
    size_t best = 0;
    auto range = names.equal_range(tv.Text(i));
    for (auto it = range.first; it != range.second; ++it) {
        const size_t scope = it->second.scope;
        if (!InScope(tv, scope, i)) continue;
        // The innermost visible declaration wins. Globals rank 0, and a block opened later that
        // still encloses i ranks higher, so a local shadows a global of the same name.
        const size_t rank = scope == TokenView::npos ? 0 : scope + 1;
        if (!found || rank > best) { found = &it->second.type; best = rank; }
    }
    return found;
}

// The matrix type of the primary first..last when it is a whole matrix (a declared name, a member
// of one, a helper's result or one of these in parentheses), else nullptr.
bool IsWholeMatrix(const TokenView& tv, const MatrixNames& names, size_t first, size_t last) {
    if (first > last || last >= tv.size()) return false;
    // One pair of parentheses around a whole matrix primary is unwrapped recursively, so "((m))"
    // counts.
    if (tv.Is(first, "(") && tv.Match(first) == last) {
        const size_t inner = first + 1;
        const size_t end = PrimaryEnd(tv, inner);
        return end != TokenView::npos && end + 1 == last && IsWholeMatrix(tv, names, inner, end);
    }
    if (tv.IsIdent(last)) {
        // A member chain "s.t.m" qualifies when every step is a name and a dot; the last name is
        // looked up, and struct members are registered globally.
        for (size_t k = first; k < last; k += 2)
            if (!tv.IsIdent(k) || !tv.Is(k + 1, ".")) return false;
        return LookupMatrix(tv, names, last) != nullptr;
    }
    // A call whose arguments close the primary counts only when it is one of the generated
    // constructors or operators.
    if (tv.Is(last, ")") && tv.Match(last) == first + 1 && tv.IsIdent(first)) {
        const std::string_view fn = tv.Text(first);
        return fn.rfind("quolm_make_", 0) == 0 || fn.rfind("quolm_matrix_", 0) == 0;
    }
    return false;
}

// Modifiers and the storage of a declaration: the identifiers before its type.
bool HasModifier(const TokenView& tv, size_t type, std::string_view modifier) {
    // Walks back over the identifiers directly before the type. In "static const int2x2 m", static
    // is found.
    for (size_t k = type; k > 0 && tv.IsIdent(k - 1); --k)
        if (tv.Text(k - 1) == modifier) return true;
    return false;
}

// Whether the block opening at `open` is a constant buffer's, or a struct's used as a template
// argument (a buffer's element): layouts the host sees.
bool IsHostLayoutBlock(const TokenView& tv, size_t open, const std::set<std::string, std::less<>>& elementTypes) {
    size_t k = open;
    // For "cbuffer C : register(b0) {", this steps back over the register clause to the ':'.
    if (k >= 1 && tv.Is(k - 1, ")")) {  // ": register(b0)"
        const size_t o = tv.Match(k - 1);
        if (o != TokenView::npos && o >= 2 && tv.Is(o - 2, ":")) k = o - 2;
    }
    if (k >= 2 && tv.Is(k - 2, ":")) k -= 2;  // ": SEMANTIC"
    // Needs "keyword Name" before the block, after any clauses are skipped.
    if (k < 2 || !tv.IsIdent(k - 1)) return false;
    const std::string_view keyword = tv.Text(k - 2);
    if (keyword == "cbuffer" || keyword == "tbuffer") return true;
    // A struct counts only when its name was seen as a template argument, "<Name>", anywhere in
    // the text.
    return keyword == "struct" && elementTypes.count(tv.Text(k - 1));
}

// Names declared with an integer matrix type, and declarations the lowering must leave alone.
struct MatrixDeclarations {
    MatrixNames names;
    std::set<size_t> hostLayout;  // type tokens in host-visible declarations
    // Each value runs from just after '=' to the recorded last token.
    std::vector<std::pair<size_t, size_t>> initialisers;  // '=' token, last token of the value
    // Parallel to initialisers: entry n holds the declaration type for initialisers[n].
    std::vector<size_t> initialiserTypes;  // the type token of each initialiser's declaration
    // Every shape spelled anywhere, including constructors and casts, so helpers exist for each.
    std::set<std::string> shapes;  // "RxC"
};

MatrixDeclarations CollectMatrixDeclarations(const TokenView& tv) {
    MatrixDeclarations out;
    std::set<std::string, std::less<>> elementTypes;
    // Gathers names used as "<Name>", such as a StructuredBuffer's element type.
    for (size_t i = 0; i + 2 < tv.size(); ++i)
        if (tv.Is(i, "<") && tv.IsIdent(i + 1) && tv.Is(i + 2, ">")) elementTypes.emplace(tv.Text(i + 1));
    for (size_t t = 0; t < tv.size(); ++t) {
        MatrixType type;
        if (!MatrixTypeAt(tv, t, type)) continue;
        const size_t e = type.last;
        // The shape is recorded before the declaration test, so casts and constructors also get
        // helpers.
        out.shapes.insert(std::to_string(type.rows) + "x" + std::to_string(type.cols));
        // A type followed by "name (" is a function returning a matrix, and a type followed by no
        // name is a constructor or cast. Neither declares a variable.
        if (!tv.IsIdent(e + 1) || tv.Is(e + 2, "(")) continue;  // constructor, cast or function
        const size_t block = tv.EnclosingBlock(t);
        size_t before = t;
        while (before > 0 && tv.IsIdent(before - 1)) --before;
        // The type is a parameter when the tokens before it (after skipping modifiers such as in
        // or out) are ',' or a '(' that does not belong to "for".
        const bool parameter = before > 0 && (tv.Is(before - 1, ",") || (tv.Is(before - 1, "(") && !tv.Is(before - 2, "for")));
        size_t scope = block;
        if (parameter) {
            // The body of the function whose parameter list holds it.
            size_t k = e + 1;
            int depth = 0;
            // Finds the ')' closing the parameter list, within 4096 tokens. Its function body
            // becomes the parameter's scope, and a prototype with no body is skipped.
            for (; k < tv.size() && k < e + 4096; ++k) {
                if (tv.Is(k, "(")) ++depth;
                else if (tv.Is(k, ")") && depth-- == 0) break;
            }
            if (tv.Is(k + 1, ":") && tv.IsIdent(k + 2)) k += 2;
            if (!tv.Is(k + 1, "{")) continue;
            scope = k + 1;
        } else if (block == TokenView::npos) {
            // A global without static or groupshared stays in host-visible layout. It is left
            // unlowered, so FindUnsupportedHlsl reports it.
            if (!HasModifier(tv, t, "static") && !HasModifier(tv, t, "groupshared")) {
                out.hostLayout.insert(t);
                continue;
            }
        } else if (IsHostLayoutBlock(tv, block, elementTypes)) {
            out.hostLayout.insert(t);
            continue;
        } else if (block >= 2 && tv.IsIdent(block - 1) && tv.Is(block - 2, "struct")) {
            // Members of ordinary structs are visible wherever a value of the struct is.
            scope = TokenView::npos;  // a struct member, reached through the struct's values
        }
        // Declarators: name [subscripts] [: semantic] [= value], separated by commas.
        size_t k = e + 1;
        while (tv.IsIdent(k)) {
            const size_t name = k++;
            bool array = false;
            // Arrays of matrices are not registered, so neither their uses nor their initialisers
            // are rewritten.
            while (tv.Is(k, "[") && tv.Match(k) != TokenView::npos) { array = true; k = tv.Match(k) + 1; }
            if (tv.Is(k, ":") && tv.IsIdent(k + 1)) k += 2;
            if (!array) out.names.insert({std::string(tv.Text(name)), {scope, type}});
            if (tv.Is(k, "=")) {
                const size_t eq = k;
                int depth = 0;
                // The value ends at the first top-level ',' or ';', or at a closer with no opener
                // inside the value.
                for (++k; k < tv.size(); ++k) {
                    const std::string_view s = tv.Text(k);
                    if (s == "(" || s == "[" || s == "{") ++depth;
                    else if ((s == ")" || s == "]" || s == "}") && depth-- == 0) break;
                    else if (depth == 0 && (s == "," || s == ";")) break;
                }
                // Empty values and arrays are not recorded.
                if (k < tv.size() && k > eq + 1 && !array) {
                    out.initialisers.push_back({eq, k - 1});
                    out.initialiserTypes.push_back(t);
                }
            }
            // A parameter declares one name; a comma after it belongs to the parameter list.
            if (parameter || !tv.Is(k, ",")) break;
            ++k;
        }
    }
    return out;
}

// The top-level comma-separated parts of the bracketed list open..close, as token ranges.
std::vector<std::pair<size_t, size_t>> ListParts(const TokenView& tv, size_t open, size_t close) {
    std::vector<std::pair<size_t, size_t>> parts;
    size_t first = open + 1;
    // Bracketed sub-expressions are skipped whole, so "{1, f(2, 3), 4}" gives three parts. Empty
    // parts are dropped, and an unmatched bracket returns no parts.
    for (size_t k = open + 1; k <= close; ++k) {
        if (k == close || tv.Is(k, ",")) {
            if (k > first) parts.push_back({first, k - 1});
            first = k + 1;
        } else if (tv.Is(k, "(") || tv.Is(k, "[") || tv.Is(k, "{")) {
            const size_t m = tv.Match(k);
            if (m == TokenView::npos || m > close) return {};
            k = m;
        }
    }
    return parts;
}

std::string Source(std::string_view text, const TokenView& tv, size_t first, size_t last) {
    // Copies the original spelling of tokens first through last, whitespace included.
    return std::string(text.substr(tv[first].offset, tv.End(last) - tv[first].offset));
}

// Types, constructors, casts, initialisers, assignments and _m01 access.
std::string LowerMatrixDeclarations(std::string_view text, std::set<std::string>& shapes) {
    TokenView tv(text);
    MatrixDeclarations decls = CollectMatrixDeclarations(tv);
    // The caller needs every shape seen, even ones no declaration uses, to emit helpers.
    shapes.insert(decls.shapes.begin(), decls.shapes.end());
    std::vector<Edit> edits;
    // Initialisers first: an edit over a whole value wins over the edits inside it.
    for (size_t n = 0; n < decls.initialisers.size(); ++n) {
        // The stable sort in ApplyEdits keeps these edits ahead of later ones at the same offset.
        // It then drops edits that start inside the replaced value.
        const auto [eq, last] = decls.initialisers[n];
        MatrixType type;
        // The type is read from the declaration, because the global branch overwrites `type` while
        // parsing a constructor.
        MatrixTypeAt(tv, decls.initialiserTypes[n], type);
        const size_t first = eq + 1;
        const bool global = tv.EnclosingBlock(eq) == TokenView::npos;
        if (tv.Is(first, "{") && tv.Match(first) == last) {
            if (!global) {
                // A local "int2x2 m = {1, 2, 3, 4};" becomes a call, quolm_make_int2x2(1, 2, 3,
                // 4). The helpers accept either rows times columns scalars or one vector per row.
                edits.push_back({tv[first].offset, 1, "quolm_make_" + type.Name().substr(6) + "("});
                edits.push_back({tv[last].offset, 1, ")"});
                continue;
            }
        }
        if (global) {
            // Constant data: a nested initialiser list, which the front end folds.
            std::vector<std::pair<size_t, size_t>> parts;
            if (tv.Is(first, "{") && tv.Match(first) == last) {
                parts = ListParts(tv, first, last);
            } else if (MatrixTypeAt(tv, first, type) && tv.Is(type.last + 1, "(") && tv.Match(type.last + 1) == last) {
                parts = ListParts(tv, type.last + 1, last);
            } else if (first == last && tv[first].kind == HlslToken::Number) {
                // A single number is a splat, repeated once per element.
                parts.assign(static_cast<size_t>(type.rows * type.cols), {first, first});
            }
            MatrixTypeAt(tv, decls.initialiserTypes[n], type);
            std::string list;
            // Scalars are grouped by row. For int2x2, "1, 2, 3, 4" becomes "{ { 1, 2 }, { 3, 4 }
            // }"; with one column, the rows need no inner braces.
            if (parts.size() == static_cast<size_t>(type.rows * type.cols)) {
                for (int r = 0; r < type.rows; ++r) {
                    list += r ? ", " : "{ ";
                    for (int c = 0; c < type.cols; ++c) {
                        const auto& p = parts[static_cast<size_t>(r * type.cols + c)];
                        list += (c ? ", " : type.cols > 1 ? "{ " : "") + Source(text, tv, p.first, p.second);
                    }
                    list += type.cols > 1 ? " }" : "";
                }
            } else if (parts.size() == static_cast<size_t>(type.rows)) {
                for (int r = 0; r < type.rows; ++r)
                    list += (r ? ", " : "{ ") + Source(text, tv, parts[r].first, parts[r].second);
            }
            if (!list.empty()) {
                edits.push_back({tv[first].offset, tv.End(last) - tv[first].offset, list + " }"});
                continue;
            }
        }
        // Otherwise the value is wrapped: "int2x2 m = x;" becomes "= quolm_make_int2x2(x)", which
        // converts from any matrix or scalar that has an overload.
        edits.push_back({tv[first].offset, 0, "quolm_make_" + type.Name().substr(6) + "("});
        edits.push_back({tv.End(last), 0, ")"});
    }
    for (size_t i = 0; i < tv.size(); ++i) {
        MatrixType type;
        if (MatrixTypeAt(tv, i, type)) {
            // Host-visible declarations keep their type so that FindUnsupportedHlsl can report
            // them.
            if (decls.hostLayout.count(i)) {
                i = type.last;
                continue;
            }
            const std::string lowered = type.Name();
            const size_t e = type.last;
            if (tv.Is(e + 1, "(") && !(i > 0 && tv.Is(i - 1, "(") && tv.Is(e + 1, ")"))) {
                // A constructor: "int2x2(" becomes "quolm_make_int2x2(".
                edits.push_back({tv[i].offset, tv.End(e) - tv[i].offset, "quolm_make_" + lowered.substr(6)});
            } else if (i > 0 && tv.Is(i - 1, "(") && tv.Is(e + 1, ")")) {
                // A cast "(int2x2)x" becomes "quolm_make_int2x2(x)". An operand that is not a
                // primary is left as it is.
                const size_t end = PrimaryEnd(tv, e + 2);
                if (end == TokenView::npos) continue;  // left for the refusal
                edits.push_back({tv[i - 1].offset, tv.End(e + 1) - tv[i - 1].offset, "quolm_make_" + lowered.substr(6) + "("});
                edits.push_back({tv.End(end), 0, ")"});
            } else {
                size_t from = i;
                // A row_major or column_major keyword before the type is removed along with it, so
                // "row_major int2x3 m;" becomes "quolm_int2x3 m;".
                if (i > 0 && (tv.Is(i - 1, "row_major") || tv.Is(i - 1, "column_major"))) from = i - 1;
                edits.push_back({tv[from].offset, tv.End(e) - tv[from].offset, lowered});
            }
            i = e;
            continue;
        }
        // Only names are considered here; a name followed by '(' is a call.
        if (!tv.IsIdent(i) || tv.Is(i + 1, "(")) continue;
        const MatrixType* m = LookupMatrix(tv, decls.names, i);
        if (!m) continue;
        size_t first = i;
        while (first >= 2 && tv.Is(first - 1, ".") && tv.IsIdent(first - 2)) first -= 2;
        // m._m01, m._12, m._m00_m11.
        if (tv.Is(i + 1, ".") && tv.IsIdent(i + 2) && tv.Text(i + 2)[0] == '_') {
            // Accepts repeated zero-based "_mRC" or one-based "_RC" groups. Any other name after
            // the dot is left alone.
            static const std::regex zeroBased("(_m[0-3][0-3])+"), oneBased("(_[1-4][1-4])+");
            const std::string swizzle(tv.Text(i + 2));
            const bool zero = std::regex_match(swizzle, zeroBased);
            if (!zero && !std::regex_match(swizzle, oneBased)) continue;
            // Each group is 4 or 3 characters long, its row digit sits at offset 2 or 1, and
            // one-based digits are reduced by 1.
            const size_t step = zero ? 4 : 3, skip = zero ? 2 : 1, base = zero ? 0 : 1;
            const std::string name = Source(text, tv, first, i);
            std::string access;
            const size_t count = swizzle.size() / step;
            for (size_t k = 0; k < swizzle.size(); k += step) {
                // "m._m01" and "m._12" both become "m[0][1]". The name stays in the text, so only
                // later groups repeat it.
                access += (k ? ", " + name : std::string()) + "[" + std::to_string(swizzle[k + skip] - '0' - base) + "][" +
                          std::to_string(swizzle[k + skip + 1] - '0' - base) + "]";
            }
            if (count > 1) {
                // Several groups build a vector of the element type. "m._m00_m11" becomes
                // "int2(m[0][0], m[1][1])".
                edits.push_back({tv[first].offset, 0, m->elem + std::to_string(count) + "("});
                access += ")";
            }
            edits.push_back({tv.End(i), tv.End(i + 2) - tv.End(i), access});
            i += 2;
            continue;
        }
        // Statements assigning a whole matrix: "m = v;" converts v, "m op= v;" applies op.
        if (first > 0 && !(tv.Is(first - 1, ";") || tv.Is(first - 1, "{") || tv.Is(first - 1, "}") ||
                           tv.Is(first - 1, ")") || tv.Is(first - 1, "else")))
            continue;
        // Compound assignments are matched before '='. Punctuation tokens are single characters,
        // so "<<=" means three adjacent tokens.
        static const char* const kCompound[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
        static const char* const kCompoundNames[] = {"add", "sub", "mul", "div", "mod", "and", "or", "xor", "shl", "shr"};
        size_t k = i + 1;
        std::string op;
        for (size_t c = 0; c < std::size(kCompound) && op.empty(); ++c) {
            const std::string_view o = kCompound[c];
            bool match = true;
            // Every character of the operator, and the '=' after it, must follow with no gap; "m +
            // = n" is not matched.
            for (size_t d = 0; d < o.size(); ++d) match &= tv.Is(k + d, o.substr(d, 1)) && tv[k + d].offset == tv[k].offset + d;
            if (match && tv.Is(k + o.size(), "=") && tv[k + o.size()].offset == tv[k].offset + o.size()) {
                op = kCompoundNames[c];
                k += o.size();
            }
        }
        // Rejects "==", a comparison rather than an assignment.
        if (!tv.Is(k, "=") || tv.Is(k + 1, "=")) continue;
        size_t end = k + 1;
        // The value ends at the top-level ';' within 4096 tokens. An unmatched closer ends the
        // scan early, and the statement is then skipped.
        for (int depth = 0; end < tv.size() && end < k + 4096; ++end) {
            const std::string_view s = tv.Text(end);
            if (s == "(" || s == "[" || s == "{") ++depth;
            else if ((s == ")" || s == "]" || s == "}") && depth-- == 0) break;
            else if (depth == 0 && s == ";") break;
        }
        if (!tv.Is(end, ";") || end == k + 1) continue;
        if (op.empty()) {
            // "m = v;" becomes "m = quolm_make_int2x2(v);". The converting overloads take any
            // same-shape int, uint or bool matrix, a scalar, or a float matrix.
            edits.push_back({tv.End(k), 0, " quolm_make_" + m->Name().substr(6) + "("});
        } else {
            // "m += v;" becomes "m = quolm_matrix_add(m, v);". The operator and '=' are replaced,
            // and the target is repeated as the first argument.
            edits.push_back({tv.End(i), tv.End(k) - tv.End(i), " = quolm_matrix_" + op + "(" + Source(text, tv, first, i) + ", "});
        }
        edits.push_back({tv[end].offset, 0, ")"});
    }
    return edits.empty() ? std::string(text) : ApplyEdits(text, std::move(edits));
}

struct BinaryOperator {
    const char* text;
    const char* name;
    int precedence;
};

// Higher precedence binds tighter, as in C. "&&" and "||" have empty names: they are never
// lowered, but still count as operators when neighbours are checked.
constexpr BinaryOperator kBinaryOperators[] = {
    {"*", "mul", 13}, {"/", "div", 13}, {"%", "mod", 13}, {"+", "add", 12}, {"-", "sub", 12}, {"<<", "shl", 11},
    {">>", "shr", 11}, {"<=", "le", 10}, {">=", "ge", 10}, {"<", "lt", 10},  {">", "gt", 10},  {"==", "eq", 9},
    {"!=", "ne", 9},   {"&&", "", 5},    {"||", "", 4},     {"&", "and", 8}, {"^", "xor", 7},  {"|", "or", 6},
};

// Whether tokens a and b, adjacent, spell one two-character operator.
bool IsTwoCharOperator(const TokenView& tv, size_t a) {
    static const char* const kPairs[] = {"<<", ">>", "&&", "||", "++", "--", "==", "!=", "<=", ">=", "+=",
                                         "-=", "*=", "/=", "%=", "&=", "|=", "^=", "->", "::"};
    // The tokenizer emits one character per punctuation token, so a two-character operator means
    // two adjacent punctuation tokens with no gap. For example, "a<<b" has two touching '<'
    // tokens.
    if (a + 1 >= tv.size() || tv[a].kind != HlslToken::Punctuation || tv[a + 1].kind != HlslToken::Punctuation ||
        tv.End(a) != tv[a + 1].offset)
        return false;
    const char pair[3] = {tv.Text(a)[0], tv.Text(a + 1)[0], 0};
    return std::any_of(std::begin(kPairs), std::end(kPairs), [&](const char* p) { return std::string_view(p) == pair; });
}

// The binary operator starting at token i, or nullptr; `count` its tokens. Not the second half
// of a two-character operator, nor a compound assignment, ++ or --.
const BinaryOperator* BinaryOperatorAt(const TokenView& tv, size_t i, size_t& count) {
    if (i >= tv.size() || tv[i].kind != HlslToken::Punctuation) return nullptr;
    // A token that is the second half of an operator never starts one; the '=' of "<=" is not an
    // operator of its own.
    if (i > 0 && IsTwoCharOperator(tv, i - 1)) return nullptr;
    for (const BinaryOperator& op : kBinaryOperators) {
        const std::string_view o = op.text;
        if (tv.Text(i) != o.substr(0, 1)) continue;
        // Table order matters. At "<=", the "<<" entry fails its second character and "<=" is
        // matched next. A lone '<' in "<<" is refused by the one-character rule.
        if (o.size() == 2 && !(IsTwoCharOperator(tv, i) && tv.Text(i + 1) == o.substr(1))) continue;
        if (o.size() == 1 && IsTwoCharOperator(tv, i)) continue;
        // Treated as no operator at all, so "<<=" and ">>=" act like the other compound
        // assignments, which already return nullptr.
        if (o.size() == 2 && (o == "<<" || o == ">>") && i + 2 < tv.size() && tv.Is(i + 2, "=") &&
            tv.End(i + 1) == tv[i + 2].offset)
            return nullptr;  // <<=
        count = o.size();
        return &op;
    }
    return nullptr;
}

bool EndsOperand(const TokenView& tv, size_t i) {
    return i < tv.size() && (tv.IsIdent(i) || tv[i].kind == HlslToken::Number || tv.Is(i, ")") || tv.Is(i, "]"));
}

// One pass over element-wise operators on whole matrices whose operands are plain primaries; a
// lowered operation is itself a primary for the next pass. Returns false when nothing changed.
bool LowerMatrixOperators(std::string& text) {
    TokenView tv(text);
    // Declarations are collected again because every pass reparses the text its previous pass
    // rewrote.
    MatrixDeclarations decls = CollectMatrixDeclarations(tv);
    std::vector<Edit> edits;
    // Prevents two edits in one pass from covering the same tokens. Anything skipped is retried on
    // the next pass.
    size_t done = 0;  // tokens before this one are inside an edit already
    for (size_t i = 1; i + 1 < tv.size(); ++i) {
        // mul(m, x) and mul(x, m).
        if (tv.Is(i, "mul") && tv.Is(i + 1, "(") && i >= done && !tv.Is(i - 1, ".")) {
            const size_t close = tv.Match(i + 1);
            if (close == TokenView::npos) continue;
            auto parts = ListParts(tv, i + 1, close);
            bool matrix = false;
            for (const auto& p : parts)
                matrix |= PrimaryEnd(tv, p.first) == p.second && IsWholeMatrix(tv, decls.names, p.first, p.second);
            if (parts.size() == 2 && matrix) {
                edits.push_back({tv[i].offset, tv[i].length, "quolm_mul"});
                // Only the name is replaced. Operators inside the arguments can still be lowered
                // in this pass.
                done = i + 1;
            }
            continue;
        }
        size_t count = 0;
        const BinaryOperator* op = BinaryOperatorAt(tv, i, count);
        if (!op || !*op->name || i < done || !EndsOperand(tv, i - 1)) continue;
        const size_t leftEnd = i - 1, leftStart = PrimaryStart(tv, leftEnd);
        const size_t rightStart = i + count, rightEnd = PrimaryEnd(tv, rightStart);
        if (leftStart == TokenView::npos || rightEnd == TokenView::npos || leftStart < done) continue;
        // One side may be a scalar; the helpers have scalar overloads on either side.
        if (!IsWholeMatrix(tv, decls.names, leftStart, leftEnd) && !IsWholeMatrix(tv, decls.names, rightStart, rightEnd))
            continue;
        // The operands must be the operator's own: nothing binding tighter on either side.
        if (leftStart > 0) {
            const size_t before = leftStart - 1;
            // If the token before the operand is the second half of an operator, the check starts
            // at its first half.
            const size_t opStart = before > 0 && IsTwoCharOperator(tv, before - 1) ? before - 1 : before;
            size_t beforeCount = 0;
            const BinaryOperator* left = BinaryOperatorAt(tv, opStart, beforeCount);
            if (left) {
                // The operator to the left must be binary, with an operand before it, and must
                // bind less tightly. In "a - m - b", the second '-' waits while "a - m" is lowered
                // first.
                if (opStart == 0 || !EndsOperand(tv, opStart - 1) || left->precedence >= op->precedence) continue;
            } else if (opStart != before || !(tv.Is(before, "(") || tv.Is(before, ",") || tv.Is(before, "=") ||
                                              tv.Is(before, "{") || tv.Is(before, ";") || tv.Is(before, "?") ||
                                              tv.Is(before, ":") || tv.Is(before, "[") || tv.Is(before, "return"))) {
                // A compound assignment such as "x += m * n" also leaves the right-hand side free.
                if (!(opStart != before && tv.Is(before, "=")))  // compound assignment
                    continue;
            }
        }
        size_t afterCount = 0;
        const BinaryOperator* right = BinaryOperatorAt(tv, rightEnd + 1, afterCount);
        // Equal precedence on the right is allowed because these operators associate left to
        // right.
        if (right && right->precedence > op->precedence) continue;
        if (!right && !(tv.Is(rightEnd + 1, ")") || tv.Is(rightEnd + 1, ",") || tv.Is(rightEnd + 1, ";") ||
                        tv.Is(rightEnd + 1, "]") || tv.Is(rightEnd + 1, "}") || tv.Is(rightEnd + 1, "?") ||
                        tv.Is(rightEnd + 1, ":")))
            continue;
        // "a * m" becomes "quolm_matrix_mul(a, m)". The next pass then sees this call as a whole
        // matrix primary.
        edits.push_back({tv[leftStart].offset, 0, std::string("quolm_matrix_") + op->name + "("});
        edits.push_back({tv[i].offset, tv.End(i + count - 1) - tv[i].offset, ","});
        edits.push_back({tv.End(rightEnd), 0, ")"});
        done = rightEnd + 1;
        i = rightEnd;
    }
    // -m and ~m.
    for (size_t i = 0; i + 1 < tv.size(); ++i) {
        // Only prefix '-' or '~' count. After an operand, they are binary.
        if (!(tv.Is(i, "-") || tv.Is(i, "~")) || (i > 0 && EndsOperand(tv, i - 1))) continue;
        // Skips a '-' that directly follows '-' or '+', as in "--m" or "+-m".
        if (i > 0 && tv[i - 1].kind == HlslToken::Punctuation && tv.End(i - 1) == tv[i].offset &&
            (tv.Is(i - 1, "-") || tv.Is(i - 1, "+")))
            continue;  // -- and +-
        const size_t end = PrimaryEnd(tv, i + 1);
        if (end == TokenView::npos || !IsWholeMatrix(tv, decls.names, i + 1, end)) continue;
        bool inside = false;
        // A unary operator whose span already holds a binary rewrite from this pass waits for the
        // next pass. This makes "-m * n" become "quolm_matrix_neg(m) * n" first.
        for (const Edit& e : edits) inside |= e.offset >= tv[i].offset && e.offset <= tv.End(end);
        if (inside) continue;
        edits.push_back({tv[i].offset, 1, tv.Is(i, "-") ? "quolm_matrix_neg(" : "quolm_matrix_not("});
        edits.push_back({tv.End(end), 0, ")"});
        i = end;
    }
    // Returning false tells the caller that another pass would change nothing.
    if (edits.empty()) return false;
    text = ApplyEdits(text, std::move(edits));
    return true;
}

// What is left: an operator beside a whole matrix that no pass could give its own operands.
std::string MarkUnloweredMatrixOperators(const std::string& text) {
    TokenView tv(text);
    MatrixDeclarations decls = CollectMatrixDeclarations(tv);
    std::vector<Edit> edits;
    for (size_t i = 0; i < tv.size(); ++i) {
        // Element access such as "m[0]", swizzles and calls need no marking.
        if (!tv.IsIdent(i) || tv.Is(i + 1, "(") || tv.Is(i + 1, ".") || tv.Is(i + 1, "[") || !LookupMatrix(tv, decls.names, i))
            continue;
        size_t first = i;
        while (first >= 2 && tv.Is(first - 1, ".") && tv.IsIdent(first - 2)) first -= 2;
        // A following token that starts with one of these characters is an operator applied to the
        // matrix, "==" and "!=" included.
        static const std::string_view kAfter = "+-*/%&|^<>!";
        bool operand = tv[i + 1 < tv.size() ? i + 1 : i].kind == HlslToken::Punctuation && i + 1 < tv.size() &&
                       kAfter.find(tv.Text(i + 1)[0]) != std::string_view::npos;
        if (tv.Is(i + 1, "=") && tv.Is(i + 2, "=") && tv.End(i + 1) == tv[i + 2].offset) operand = true;
        // A punctuation token before the matrix that is not a delimiter, or a compound
        // assignment's '=', also means an operator the passes did not lower.
        if (first > 0 && tv[first - 1].kind == HlslToken::Punctuation && !tv.Is(first - 1, "(") &&
            !tv.Is(first - 1, ",") && !tv.Is(first - 1, "{") && !tv.Is(first - 1, "}") && !tv.Is(first - 1, ";") &&
            !tv.Is(first - 1, "[") && !tv.Is(first - 1, "?") && !tv.Is(first - 1, ":") &&
            !(tv.Is(first - 1, "=") && !(first >= 2 && IsTwoCharOperator(tv, first - 2))))
            operand = true;
        // The marker goes before the whole member chain. FindUnsupportedHlsl reports it by the
        // name that follows it.
        if (operand) edits.push_back({tv[first].offset, 0, "quolm_integer_matrix_operation "});
    }
    return edits.empty() ? text : ApplyEdits(text, std::move(edits));
}

// Helpers for one shape: int, uint and bool matrices, their conversions and operators.
std::string MatrixShapeHelpers(int rows, int cols) {
    const std::string shape = std::to_string(rows) + "x" + std::to_string(cols);
    auto T = [&](const std::string& e) { return "quolm_" + e + shape; };
    auto V = [&](const std::string& e) { return cols > 1 ? e + std::to_string(cols) : e; };
    const std::string loop = "for (int i = 0; i < " + std::to_string(rows) + "; ++i) ";
    // Guarded per shape, because several files of one shader may each prepend the same helpers.
    std::string out = "#ifndef quolm_matrix_" + shape + "_defined\n#define quolm_matrix_" + shape + "_defined\n";
    const char* const elems[] = {"int", "uint", "bool"};
    // For 2x3: "typedef int3 quolm_int2x3[2];", and the same for uint and bool.
    for (const char* e : elems) out += "typedef " + V(e) + " " + T(e) + "[" + std::to_string(rows) + "];\n";
    for (const std::string e : elems) {
        const std::string t = T(e), make = t + " quolm_make_" + e + shape;
        std::string params, body;
        for (int k = 0; k < rows * cols; ++k) {
            params += (k ? ", " : "") + e + " a" + std::to_string(k);
            // From six scalars, the body reads "int3(a0, a1, a2), int3(a3, a4, a5)".
            if (k % cols == 0) body += std::string(k ? ", " : "") + (cols > 1 ? V(e) + "(" : "");
            body += (k % cols ? ", a" : "a") + std::to_string(k);
            if (cols > 1 && k % cols == cols - 1) body += ")";
        }
        out += make + "(" + params + ") { " + t + " r = { " + body + " }; return r; }\n";
        // With one column, a row is a scalar, and this overload would repeat the all-scalars one.
        if (cols > 1) {
            params.clear();
            body.clear();
            for (int k = 0; k < rows; ++k) {
                params += (k ? ", " : "") + V(e) + " a" + std::to_string(k);
                body += (k ? ", a" : "a") + std::to_string(k);
            }
            out += make + "(" + params + ") { " + t + " r = { " + body + " }; return r; }\n";
        }
        // Splat: every row gets the scalar, which the vector conversion copies into each
        // component.
        out += make + "(" + e + " s) { " + t + " r; " + loop + "r[i] = s; return r; }\n";
        for (const std::string from : {"int", "uint", "bool"})
            out += make + "(" + T(from) + " v) { " + t + " r; " + loop + "r[i] = " + V(e) + "(v[i]); return r; }\n";
        // Float sources are offered only when both sizes exceed 1.
        if (rows > 1 && cols > 1)
            out += make + "(float" + shape + " v) { " + t + " r; " + loop + "r[i] = " + V(e) + "(v[i]); return r; }\n";
    }
    // Element-wise operators: int with uint gives uint, as for vectors.
    struct Op {
        const char* name;
        const char* op;
        bool compare;
    };
    const Op ops[] = {{"add", "+", false}, {"sub", "-", false}, {"mul", "*", false}, {"div", "/", false},
                      {"mod", "%", false}, {"and", "&", false}, {"or", "|", false},  {"xor", "^", false},
                      {"shl", "<<", false}, {"shr", ">>", false}, {"lt", "<", true},  {"gt", ">", true},
                      {"le", "<=", true},  {"ge", ">=", true},  {"eq", "==", true}, {"ne", "!=", true}};
    for (const Op& op : ops) {
        for (const std::string a : {"int", "uint"}) {
            for (const std::string b : {"int", "uint"}) {
                // Comparisons give a bool matrix, and any uint operand makes the result uint.
                // quolm_int2x2 plus uint gives quolm_uint2x2.
                const std::string result = T(op.compare ? "bool" : a == "uint" || b == "uint" ? "uint" : "int");
                const std::string fn = result + " quolm_matrix_" + op.name;
                // For each operator, element types a and b are combined in three ways: matrix with
                // matrix, matrix with scalar, and scalar with matrix.
                out += fn + "(" + T(a) + " a, " + T(b) + " b) { " + result + " r; " + loop + "r[i] = a[i] " + op.op +
                       " b[i]; return r; }\n";
                out += fn + "(" + T(a) + " a, " + b + " b) { " + result + " r; " + loop + "r[i] = a[i] " + op.op +
                       " b; return r; }\n";
                out += fn + "(" + b + " a, " + T(a) + " b) { " + result + " r; " + loop + "r[i] = a " + op.op +
                       " b[i]; return r; }\n";
            }
        }
    }
    // Bool matrices only get equality and inequality.
    for (const char* op : {"eq", "ne"}) {
        const std::string b = T("bool");
        out += b + " quolm_matrix_" + op + "(" + b + " a, " + b + " b) { " + b + " r; " + loop + "r[i] = a[i] " +
               (std::string(op) == "eq" ? "==" : "!=") + " b[i]; return r; }\n";
    }
    for (const std::string e : {"int", "uint"}) {
        out += T(e) + " quolm_matrix_neg(" + T(e) + " a) { " + T(e) + " r; " + loop + "r[i] = -a[i]; return r; }\n";
        out += T(e) + " quolm_matrix_not(" + T(e) + " a) { " + T(e) + " r; " + loop + "r[i] = ~a[i]; return r; }\n";
        // mul: the matrix times a column vector, a row vector times the matrix, and scalars.
        const std::string rowResult = rows > 1 ? e + std::to_string(rows) : e;
        // Matrix times column vector: each result component is one row's dot product. For 2x3, the
        // result is an int2 whose first term is "m[0].x * v.x + m[0].y * v.y + m[0].z * v.z".
        if (cols > 1) {
            std::string terms;
            for (int r = 0; r < rows; ++r) {
                terms += r ? ", " : "";
                for (int c = 0; c < cols; ++c)
                    terms += (c ? " + " : "") + std::string("m[") + std::to_string(r) + "]." + "xyzw"[c] + " * v." + "xyzw"[c];
            }
            out += rowResult + " quolm_mul(" + T(e) + " m, " + V(e) + " v) { return " + rowResult + "(" + terms + "); }\n";
        }
        // Row vector times matrix: the result sums v[i] * m[i] over the rows, giving one value per
        // column.
        if (rows > 1)
            out += V(e) + " quolm_mul(" + rowResult + " v, " + T(e) + " m) { " + V(e) + " r = 0; " + loop +
                   "r += v[i] * m[i]; return r; }\n";
        // Scalar products forward to the element-wise multiply.
        out += T(e) + " quolm_mul(" + e + " s, " + T(e) + " m) { return quolm_matrix_mul(s, m); }\n";
        out += T(e) + " quolm_mul(" + T(e) + " m, " + e + " s) { return quolm_matrix_mul(m, s); }\n";
    }
    return out + "#endif\n";
}

// mul of two matrices whose inner sizes agree.
std::string MatrixProductHelpers(int rows, int inner, int cols) {
    const std::string key = std::to_string(rows) + "x" + std::to_string(inner) + "_" + std::to_string(inner) + "x" +
                            std::to_string(cols);
    std::string out = "#ifndef quolm_mul_" + key + "_defined\n#define quolm_mul_" + key + "_defined\n";
    for (const std::string e : {"int", "uint"}) {
        const std::string a = "quolm_" + e + std::to_string(rows) + "x" + std::to_string(inner);
        const std::string b = "quolm_" + e + std::to_string(inner) + "x" + std::to_string(cols);
        const std::string r = "quolm_" + e + std::to_string(rows) + "x" + std::to_string(cols);
        // Row i of the product is the sum of a[i][k] * b[k], a scalar times a row of b. For 2x3
        // times 3x4, the result is quolm_int2x4. Mixed int and uint operands get no product
        // helper.
        out += r + " quolm_mul(" + a + " a, " + b + " b) { " + r + " r; for (int i = 0; i < " + std::to_string(rows) +
               "; ++i) { r[i] = 0; for (int k = 0; k < " + std::to_string(inner) +
               "; ++k) r[i] += a[i][k] * b[k]; } return r; }\n";
    }
    return out + "#endif\n";
}

// Lowers the integer matrices of `text`; `helpers` receives the definitions the result calls.
std::string LowerIntegerMatrices(std::string_view text, std::string& helpers) {
    std::set<std::string> shapes;
    std::string lowered = LowerMatrixDeclarations(text, shapes);
    // With no shape seen, nothing was rewritten and the input is returned unchanged.
    if (shapes.empty()) return std::string(text);
    // Each pass lowers the operators whose operands are already primaries, so nesting deeper than
    // 32 levels is left for the marking step.
    for (int pass = 0; pass < 32 && LowerMatrixOperators(lowered); ++pass) {
    }
    lowered = MarkUnloweredMatrixOperators(lowered);
    std::set<std::pair<int, int>> all;
    // Shapes are "RxC" with single digits, so characters 0 and 2 give rows and columns.
    for (const std::string& s : shapes) all.insert({s[0] - '0', s[2] - '0'});
    std::string products;
    const std::set<std::pair<int, int>> used = all;
    // Every pair of shapes whose inner sizes agree gets a product. The product's shape also needs
    // shape helpers, so {2x3, 3x2} adds 2x2 and 3x3. A 1x1 result is a scalar and is skipped.
    for (auto [r, k] : used)
        for (auto [k2, c] : used)
            if (k == k2 && r * c > 1) {
                products += MatrixProductHelpers(r, k, c);
                all.insert({r, c});
            }
    // Shape helpers come first, because the product helpers use their typedefs.
    for (auto [r, c] : all) helpers += MatrixShapeHelpers(r, c);
    helpers += products;
    return lowered;
}

}  // namespace

std::vector<HlslToken> TokenizeHlsl(std::string_view t) {
    std::vector<HlslToken> out;
    const size_t n = t.size();
    size_t i = 0;
    // Lines count from 1, including newlines inside block comments and continued directives.
    int line = 1;
    bool lineStart = true;
    while (i < n) {
        const char c = t[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Drops the backslash of a continued line; the newline after it still advances the line
        // count.
        if (c == '\\' && i + 1 < n && (t[i + 1] == '\n' || t[i + 1] == '\r')) {  // line continuation
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && t[i + 1] == '/') {
            while (i < n && t[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && t[i + 1] == '*') {
            i = SkipBlockComment(t, i, line);
            continue;
        }
        HlslToken token;
        token.offset = i;
        token.line = line;
        if (c == '#' && lineStart) {
            token.kind = HlslToken::Directive;
            // The whole directive, including continuation lines and comments, becomes one token
            // that ends at the first unescaped newline.
            while (i < n && t[i] != '\n') {
                if (t[i] == '\\' && i + 1 < n && t[i + 1] == '\n') {
                    ++line;
                    i += 2;
                } else if (t[i] == '\\' && i + 2 < n && t[i + 1] == '\r' && t[i + 2] == '\n') {
                    ++line;
                    i += 3;
                } else if (t[i] == '/' && i + 1 < n && t[i + 1] == '*') {
                    i = SkipBlockComment(t, i, line);
                } else if (t[i] == '/' && i + 1 < n && t[i + 1] == '/') {
                    while (i < n && t[i] != '\n') ++i;
                } else {
                    ++i;
                }
            }
        } else if (IsIdentStart(c)) {
            token.kind = HlslToken::Identifier;
            while (i < n && IsIdentChar(t[i])) ++i;
        } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(t[i + 1]))) {
            token.kind = HlslToken::Number;
            const bool hex = c == '0' && i + 1 < n && (t[i + 1] == 'x' || t[i + 1] == 'X');
            ++i;
            while (i < n) {
                // Suffixes and hex digits join the number, as in "1.0f", "8u" and "0x1F".
                if (IsIdentChar(t[i]) || t[i] == '.') ++i;
                else if (!hex && (t[i] == '+' || t[i] == '-') && (t[i - 1] == 'e' || t[i - 1] == 'E')) ++i;
                else break;
            }
        } else if (c == '"' || c == '\'') {
            token.kind = HlslToken::String;
            ++i;
            while (i < n && t[i] != c && t[i] != '\n') i += (t[i] == '\\' && i + 1 < n && t[i + 1] != '\n') ? 2 : 1;
            if (i < n && t[i] == c) ++i;
        } else {
            // Every other character is its own token, so "<=" is two tokens.
            token.kind = HlslToken::Punctuation;
            ++i;
        }
        token.length = i - token.offset;
        lineStart = false;
        out.push_back(token);
    }
    return out;
}

void CollectStructMembers(std::string_view text, HlslStructMembers& structs) {
    TokenView tv(text);
    for (size_t i = 0; i + 2 < tv.size(); ++i) {
        // Only named definitions, "struct Name {", are read; a bodiless "struct Name;" is ignored.
        if (!tv.Is(i, "struct") || !tv.IsIdent(i + 1) || !tv.Is(i + 2, "{")) continue;
        const size_t close = tv.Match(i + 2);
        if (close == TokenView::npos) continue;
        std::vector<std::string> members;
        std::vector<size_t> declaration;  // tokens of one member declaration
        bool function = false;
        int depth = 0;
        for (size_t k = i + 3; k < close; ++k) {
            const std::string_view s = tv.Text(k);
            // A '(' in a declaration marks it as a member function, whose names are not collected.
            if (s == "(") function = true;
            if (s == "{" || s == "(" || s == "[") ++depth;
            if (s == "}" || s == ")" || s == "]") --depth;
            // Tokens inside brackets, and the closers themselves, stay in the current declaration;
            // only a top-level ';' ends it.
            if (depth > 0 || s == ")" || s == "]" || s == "}") {
                declaration.push_back(k);
                continue;
            }
            if (s != ";") {
                declaration.push_back(k);
                continue;
            }
            if (!function) {
                // Names: the last identifier before each top-level ',' or the end, ignoring
                // subscripts, semantics (": NAME") and interpolation modifiers before the type.
                bool semantic = false;
                std::string last;
                int nest = 0;
                for (size_t d : declaration) {
                    const std::string_view w = tv.Text(d);
                    if (w == "[" || w == "(") ++nest;
                    else if (w == "]" || w == ")") --nest;
                    else if (nest == 0 && w == ":") semantic = true;
                    else if (nest == 0 && w == ",") {
                        if (!last.empty()) members.push_back(last);
                        last.clear();
                        semantic = false;
                    } else if (nest == 0 && !semantic && tv.IsIdent(d)) {
                        last = std::string(w);
                    }
                }
                if (!last.empty()) members.push_back(last);
            }
            declaration.clear();
            function = false;
        }
        // A later definition with the same name replaces the earlier member list.
        structs[std::string(tv.Text(i + 1))] = std::move(members);
        // Continues after the body, so structs nested inside it are not read separately.
        i = close;
    }
}

// Whether the text may name an integer matrix type: "<digit>x<digit>" or "matrix".
bool MayHoldMatrices(std::string_view text) {
    // A cheap prefilter. A hex literal such as "0x1F" also passes, which is harmless because no
    // shape is then found and the text comes back unchanged.
    for (size_t at = text.find('x', 1); at != std::string_view::npos && at + 1 < text.size(); at = text.find('x', at + 1))
        if (IsDigit(text[at - 1]) && IsDigit(text[at + 1])) return true;
    return text.find("matrix") != std::string_view::npos;
}

std::string FixLegacyHlsl(std::string_view original, const std::string& name, const HlslFixOptions& options) {
    std::string matrixHelpers;
    const std::string lowered = MayHoldMatrices(original) ? LowerIntegerMatrices(original, matrixHelpers) : std::string();
    // Helpers exist exactly when some matrix shape was lowered, so the lowered text is used only
    // then.
    const std::string_view text = matrixHelpers.empty() ? original : std::string_view(lowered);
    // Nothing to do in the common case: skip the tokenizer unless a construct can be present.
    const bool maybeUnsigned = text.find("unsigned") != std::string_view::npos;
    const bool maybeCast = text.find('[') != std::string_view::npos;
    if (!maybeUnsigned && !maybeCast && !options.hoistLoopVariables && options.structReturnLines.empty())
        return matrixHelpers.empty() ? std::string(text) : matrixHelpers + "#line 1\n" + std::string(text);
    TokenView tv(text);
    std::vector<Edit> edits;
    std::string helpers;
    // Offset 0, because the whole text is being fixed.
    if (maybeUnsigned) FixUnsigned(tv, text, 0, edits);
    if (maybeCast) {
        // Global initialisers can only move into an entry point whose body this text defines.
        const size_t body = options.entryPoint.empty() ? TokenView::npos : EntryPointBody(tv, options.entryPoint);
        std::string globalInits;
        FixArrayCasts(tv, text, edits, helpers, body == TokenView::npos ? nullptr : &globalInits);
        // They go right after the body's '{', so they run before anything else in the entry point.
        if (!globalInits.empty()) edits.push_back({tv.End(body), 0, " " + globalInits});
    }
    if (options.hoistLoopVariables) HoistLoopVariables(tv, edits);
    if (!options.structReturnLines.empty()) FixStructReturns(tv, name, options, edits);
    // All edits refer to offsets in `text`, the lowered text when lowering happened.
    std::string fixed = edits.empty() ? std::string(text) : ApplyEdits(text, std::move(edits));
    if (!helpers.empty()) {
        // Each helper set is guarded: several files of one shader may need the same.
        std::string guarded;
        size_t at = 0;
        while (at < helpers.size()) {
            size_t lineEnd = helpers.find('\n', at);
            std::string_view helperLine(helpers.data() + at, lineEnd - at);
            // Each cast helper set begins with its typedef. "typedef float quolm_float8[8];"
            // yields the name quolm_float8, and the set is wrapped in "#ifndef
            // quolm_float8_defined".
            if (helperLine.rfind("typedef ", 0) == 0) {
                if (!guarded.empty()) guarded += "#endif\n";
                std::string_view arrayName = helperLine.substr(helperLine.find(' ', 8) + 1);
                arrayName = arrayName.substr(0, arrayName.find('['));
                guarded += "#ifndef " + std::string(arrayName) + "_defined\n#define " + std::string(arrayName) +
                           "_defined\n";
            }
            guarded += std::string(helperLine) + "\n";
            at = lineEnd + 1;
        }
        guarded += "#endif\n";
        // Cast helpers go before the matrix helpers.
        matrixHelpers = guarded + matrixHelpers;
    }
    return matrixHelpers.empty() ? fixed : matrixHelpers + "#line 1\n" + fixed;
}

std::string FindUnsupportedHlsl(std::string_view preprocessed, const std::string& name) {
    // regex_match needs the whole word, so lowered names with the quolm_ prefix do not match; only
    // untouched spellings do.
    static const std::regex integerMatrix("(u?int|bool|dword|min16u?int|min12int)[1-4]x[1-4]");
    TokenView tv(preprocessed);
    std::string file = name;
    int lineBase = 0;  // source line = physical line + lineBase
    std::string messages;
    std::set<std::string> reported;
    auto report = [&](size_t i, const std::string& what) {
        // Each distinct message is reported once, at its first place.
        if (!reported.insert(what).second) return;
        messages += "error: " + file + ":" + std::to_string(tv[i].line + lineBase) + ": " + what + "\n";
    };
    for (size_t i = 0; i < tv.size(); ++i) {
        if (tv[i].kind == HlslToken::Directive) {
            static const std::regex lineDirective(R"re(^#\s*line\s+(\d+)(\s+"([^"]*)")?)re");
            std::match_results<std::string_view::const_iterator> m;
            std::string_view d = tv.Text(i);
            if (std::regex_search(d.begin(), d.end(), m, lineDirective)) {
                lineBase = std::atoi(m[1].str().c_str()) - (tv[i].line + 1);
                if (m[3].matched) file = m[3].str();
            }
            continue;
        }
        if (!tv.IsIdent(i)) continue;
        const std::string word(tv.Text(i));
        // What the lowering left: layouts the host sees, types named through macros, casts of
        // operands more complex than a name, call or parenthesised expression.
        static const char* const kWhere =
            "' cannot be lowered here (in a constant buffer, a plain global, a resource's element, a macro or a cast of "
            "a complex operand)";
        // The advice drops the row digit and the 'x'. For "int2x3", it suggests an array of int3
        // vectors.
        if (std::regex_match(word, integerMatrix)) {
            report(i, "integer matrix type '" + word + kWhere + "; use an array of " +
                          word.substr(0, word.find('x') - 1) + word.substr(word.size() - 1) + " vectors");
        } else if (word == "matrix" && tv.Is(i + 1, "<") && tv.IsIdent(i + 2) && tv.Text(i + 2) != "float" &&
                   tv.Text(i + 2) != "half" && tv.Text(i + 2) != "double" && tv.Text(i + 2).substr(0, 5) != "min16" &&
                   tv.Text(i + 2) != "min10float") {
            report(i, "integer matrix type 'matrix<" + std::string(tv.Text(i + 2)) + ", ...>" + kWhere +
                          "; use an array of vectors");
        } else if (word == "quolm_integer_matrix_operation") {
            report(i, "operation on integer matrix '" + std::string(tv.Text(i + 1)) +
                          "' cannot be lowered: give it operands that are names, calls or parenthesised expressions, "
                          "or a statement of its own");
        } else if (word == "interface" && tv.IsIdent(i + 1)) {
            report(i, "class linkage (interface '" + std::string(tv.Text(i + 1)) +
                          "', dynamic dispatch) is not supported");
        }
    }
    return messages;
}
