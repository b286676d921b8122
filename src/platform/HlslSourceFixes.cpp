#include "platform/HlslSourceFixes.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace {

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

struct Edit {
    size_t offset;
    size_t length;
    std::string text;
};

std::string CountNewlines(std::string_view range) {
    return std::string(static_cast<size_t>(std::count(range.begin(), range.end(), '\n')), '\n');
}

std::string ApplyEdits(std::string_view text, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    for (const Edit& e : edits) {
        if (e.offset < at || e.offset + e.length > text.size()) continue;  // overlapping: keep the first
        out.append(text.substr(at, e.offset - at));
        out += e.text;
        // A replaced range keeps its line ends so that later lines stay where they were.
        out += CountNewlines(text.substr(e.offset, e.length));
        at = e.offset + e.length;
    }
    out.append(text.substr(at));
    return out;
}

class TokenView {
public:
    TokenView(std::string_view text) : text_(text), tokens_(TokenizeHlsl(text)) {
        // Bracket pairs and the innermost open block of every token, in one pass, so that the
        // rewrites stay linear on any text.
        match_.assign(tokens_.size(), npos);
        enclosing_.assign(tokens_.size(), npos);
        std::vector<size_t> open[3];
        for (size_t i = 0; i < tokens_.size(); ++i) {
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
        return i < tokens_.size() ? text_.substr(tokens_[i].offset, tokens_[i].length) : std::string_view();
    }
    bool Is(size_t i, std::string_view s) const { return i < tokens_.size() && Text(i) == s; }
    bool IsIdent(size_t i) const { return i < tokens_.size() && tokens_[i].kind == HlslToken::Identifier; }
    size_t End(size_t i) const { return tokens_[i].offset + tokens_[i].length; }

    // Index of the bracket closing the one at i (or opening it, for a closing bracket), or npos.
    size_t Match(size_t i) const { return i < match_.size() ? match_[i] : npos; }
    size_t MatchBack(size_t i) const { return Match(i); }
    // The innermost '{' still open at token i, or npos.
    size_t EnclosingBlock(size_t i) const { return i < enclosing_.size() ? enclosing_[i] : npos; }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    std::string_view text_;
    std::vector<HlslToken> tokens_;
    std::vector<size_t> match_;
    std::vector<size_t> enclosing_;
};

bool IsScalarTypeName(std::string_view s) {
    static const char* const kNames[] = {"float", "int", "uint", "bool", "half", "double", "dword"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return s == n; });
}

// "unsigned int" and a bare "unsigned" before a name, as C++ headers shared with shaders write them.
void FixUnsigned(const TokenView& tv, std::string_view text, size_t base, std::vector<Edit>& edits) {
    for (size_t i = 0; i < tv.size(); ++i) {
        if (tv[i].kind == HlslToken::Directive) {
            // Macros such as "#define UINT32 unsigned int" expand where the front end sees them.
            std::string_view directive = tv.Text(i);
            size_t at = directive.find_first_not_of(" \t", 1);
            if (at != std::string_view::npos && directive.substr(at, 6) == "define") {
                TokenView inner(directive.substr(at + 6));
                FixUnsigned(inner, directive.substr(at + 6), base + tv[i].offset + at + 6, edits);
            }
            continue;
        }
        if (!tv.Is(i, "unsigned")) continue;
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
    const std::string array = "quolm_" + type + std::to_string(n);
    const std::string fn = "quolm_cast_" + type + std::to_string(n);
    const char* const comps = "xyzw";
    std::string out = "typedef " + type + " " + array + "[" + std::to_string(n) + "];\n";
    for (const char* base : {"float", "int", "uint", "bool"}) {
        for (int k = 1; k <= 4; ++k) {
            if (n % k) continue;
            const int m = n / k;
            const std::string vec = std::string(base) + (k > 1 ? std::to_string(k) : "");
            std::string elements;
            for (int e = 0; e < n; ++e) {
                if (e) elements += ", ";
                elements += type + "(v[" + std::to_string(e / k) + "]" + (k > 1 ? std::string(".") + comps[e % k] : "") + ")";
            }
            out += array + " " + fn + "(" + vec + " v[" + std::to_string(m) + "]) { " + array + " r = { " + elements +
                   " }; return r; }\n";
            if (m == 1 && k > 1) {
                std::string parts;
                for (int e = 0; e < k; ++e) parts += std::string(e ? ", " : "") + type + "(v." + comps[e] + ")";
                out += array + " " + fn + "(" + vec + " v) { " + array + " r = { " + parts + " }; return r; }\n";
            }
        }
    }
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
    std::set<std::string> helpersMade;
    for (size_t i = 0; i + 6 < tv.size(); ++i) {
        if (!tv.Is(i, "(") || !IsScalarTypeName(tv.Text(i + 1)) || !tv.Is(i + 2, "[") ||
            tv[i + 3].kind != HlslToken::Number || !tv.Is(i + 4, "]") || !tv.Is(i + 5, ")"))
            continue;
        const std::string count(tv.Text(i + 3));
        char* endp = nullptr;
        const long n = std::strtol(count.c_str(), &endp, 10);
        if (n < 2 || n > 64 || (*endp && *endp != 'u' && *endp != 'U')) continue;
        const size_t j = i + 6;
        const size_t end = OperandEnd(tv, j);
        if (end == TokenView::npos) continue;
        const std::string type(tv.Text(i + 1));
        // "T name[n] = (T[n])ctor(...)": a declaration, where an initialiser list is allowed.
        if (i > 1 && tv.Is(i - 1, "=") && tv.Is(i - 2, "]") && tv.IsIdent(j) && tv.Is(j + 1, "(") && end == tv.Match(j + 1) &&
            end - j < 1024) {
            int args = 1, depth = 0;
            for (size_t k = j + 2; k < end; ++k) {
                const std::string_view s = tv.Text(k);
                if (s == "(" || s == "[" || s == "{") ++depth;
                else if (s == ")" || s == "]" || s == "}") --depth;
                else if (s == "," && depth == 0) ++args;
            }
            if (args == n && end > j + 2) {
                edits.push_back({tv[i].offset, tv.End(j + 1) - tv[i].offset, "{"});
                edits.push_back({tv[end].offset, 1, "}"});
                i = j + 1;
                continue;
            }
        }
        const std::string key = type + std::to_string(n);
        if (helpersMade.insert(key).second) helpers += CastHelpers(type, static_cast<int>(n));
        if (globalInits && i > 3 && tv.Is(i - 1, "=") && tv.Is(i - 2, "]") && tv.Is(end + 1, ";") &&
            tv.EnclosingBlock(i) == TokenView::npos) {
            const size_t open = tv.Match(i - 2);
            size_t first = open == TokenView::npos || open == 0 ? TokenView::npos : open - 1;
            while (first != TokenView::npos && first > 0 && !tv.Is(first - 1, ";") && !tv.Is(first - 1, "}") &&
                   tv[first - 1].kind != HlslToken::Directive && first + 8 > open)
                --first;
            bool isStatic = false;
            for (size_t k = first; first != TokenView::npos && k < open; ++k) isStatic |= tv.Is(k, "static");
            if (isStatic && tv.IsIdent(open - 1) && !tv.Is(first, "const") && !tv.Is(first + 1, "const")) {
                *globalInits += std::string(tv.Text(open - 1)) + " = quolm_cast_" + key + "(" +
                                std::string(text.substr(tv[j].offset, tv.End(end) - tv[j].offset)) + "); ";
                edits.push_back({tv[i - 1].offset, tv.End(end) - tv[i - 1].offset, ""});
                i = end;
                continue;
            }
        }
        edits.push_back({tv[i].offset, tv.End(i + 5) - tv[i].offset, "quolm_cast_" + key + "("});
        edits.push_back({tv.End(end), 0, ")"});
        i += 5;
    }
}

// Where the body of the entry point opens (the index of its '{'), or npos when this text does not
// define it.
size_t EntryPointBody(const TokenView& tv, const std::string& entryPoint) {
    for (size_t i = 1; i + 2 < tv.size(); ++i) {
        if (!tv.IsIdent(i) || tv.Text(i) != entryPoint || !tv.Is(i + 1, "(") || tv.EnclosingBlock(i) != TokenView::npos)
            continue;
        size_t k = tv.Match(i + 1);
        if (k == TokenView::npos) continue;
        if (tv.Is(k + 1, ":") && tv.IsIdent(k + 2)) k += 2;
        if (tv.Is(k + 1, "{")) return k + 1;
    }
    return TokenView::npos;
}

// for (T a = x, b = y; ...) becomes { T a, b; for (a = x, b = y; ...) ... } with the block closed
// where the enclosing block ends, so the names stay visible after the loop as they did there.
void HoistLoopVariables(const TokenView& tv, std::vector<Edit>& edits) {
    for (size_t i = 0; i + 4 < tv.size(); ++i) {
        if (!tv.Is(i, "for") || !tv.Is(i + 1, "(")) continue;
        size_t t = i + 2;
        if (tv.Is(t, "const")) continue;
        if (!tv.IsIdent(t) || !tv.IsIdent(t + 1)) continue;
        const std::string_view after = tv.Text(t + 2);
        if (after != "=" && after != "," && after != ";") continue;
        // The statement must stand in a block: after ';', '{', '}' or the loop's attributes.
        size_t first = i;
        while (first > 0 && tv.Is(first - 1, "]")) {
            size_t open = tv.MatchBack(first - 1);
            if (open == TokenView::npos) break;
            first = open;
        }
        if (first == 0 || !(tv.Is(first - 1, ";") || tv.Is(first - 1, "{") || tv.Is(first - 1, "}"))) continue;
        // The enclosing block's closing brace.
        const size_t block = tv.EnclosingBlock(i);
        const size_t close = block == TokenView::npos ? TokenView::npos : tv.Match(block);
        if (close == TokenView::npos) continue;
        // Declarators up to the first top-level ';'.
        std::vector<std::string> names;
        size_t k = t + 1;
        int nest = 0;
        bool expectName = true, ok = true;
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
                names.emplace_back(tv.Text(k));
                expectName = false;
            }
            if (!ok) break;
        }
        if (!ok || names.empty() || k >= tv.size() || !tv.Is(k, ";")) continue;
        std::string declaration = "{ " + std::string(tv.Text(t)) + " ";
        for (size_t n = 0; n < names.size(); ++n) declaration += (n ? ", " : "") + names[n];
        declaration += "; ";
        edits.push_back({tv[first].offset, 0, declaration});
        edits.push_back({tv[t].offset, tv[t + 1].offset - tv[t].offset, ""});
        edits.push_back({tv[close].offset, 0, "} "});
    }
}

// return v; in a function returning struct R, where v is a struct of another type with the same
// member names: copied member by member, as the old compiler converted it.
void FixStructReturns(const TokenView& tv, const std::string& name, const HlslFixOptions& options,
                      std::vector<Edit>& edits) {
    if (!options.structs) return;
    for (size_t i = 0; i + 2 < tv.size(); ++i) {
        if (!tv.Is(i, "return") || !options.structReturnLines.count({name, tv[i].line})) continue;
        size_t end = OperandEnd(tv, i + 1);
        if (end == TokenView::npos || !tv.Is(end + 1, ";") || tv.Is(i + 2, "(")) continue;
        // The function's return type: the name before "name(...)" that opens the outermost block.
        size_t body = tv.EnclosingBlock(i);
        while (body != TokenView::npos && tv.EnclosingBlock(body) != TokenView::npos) body = tv.EnclosingBlock(body);
        if (body == TokenView::npos || body < 3) continue;
        size_t p = body - 1;
        if (tv.IsIdent(p) && p >= 2 && tv.Is(p - 1, ":")) p -= 2;
        if (!tv.Is(p, ")")) continue;
        size_t open = tv.MatchBack(p);
        if (open == TokenView::npos || open < 2 || !tv.IsIdent(open - 1) || !tv.IsIdent(open - 2)) continue;
        const std::string type(tv.Text(open - 2));
        auto members = options.structs->find(type);
        if (members == options.structs->end() || members->second.empty()) continue;
        std::string value;
        for (size_t k = i + 1; k <= end; ++k) value += std::string(tv.Text(k));
        std::string copy = "{ " + type + " quolm_result; ";
        for (const std::string& m : members->second) copy += "quolm_result." + m + " = " + value + "." + m + "; ";
        copy += "return quolm_result; }";
        edits.push_back({tv[i].offset, tv.End(end + 1) - tv[i].offset, copy});
    }
}

}  // namespace

std::vector<HlslToken> TokenizeHlsl(std::string_view t) {
    std::vector<HlslToken> out;
    const size_t n = t.size();
    size_t i = 0;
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
        if (!tv.Is(i, "struct") || !tv.IsIdent(i + 1) || !tv.Is(i + 2, "{")) continue;
        const size_t close = tv.Match(i + 2);
        if (close == TokenView::npos) continue;
        std::vector<std::string> members;
        std::vector<size_t> declaration;  // tokens of one member declaration
        bool function = false;
        int depth = 0;
        for (size_t k = i + 3; k < close; ++k) {
            const std::string_view s = tv.Text(k);
            if (s == "(") function = true;
            if (s == "{" || s == "(" || s == "[") ++depth;
            if (s == "}" || s == ")" || s == "]") --depth;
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
        structs[std::string(tv.Text(i + 1))] = std::move(members);
        i = close;
    }
}

std::string FixLegacyHlsl(std::string_view text, const std::string& name, const HlslFixOptions& options) {
    // Nothing to do in the common case: skip the tokenizer unless a construct can be present.
    const bool maybeUnsigned = text.find("unsigned") != std::string_view::npos;
    const bool maybeCast = text.find('[') != std::string_view::npos;
    if (!maybeUnsigned && !maybeCast && !options.hoistLoopVariables && options.structReturnLines.empty())
        return std::string(text);
    TokenView tv(text);
    std::vector<Edit> edits;
    std::string helpers;
    if (maybeUnsigned) FixUnsigned(tv, text, 0, edits);
    if (maybeCast) {
        const size_t body = options.entryPoint.empty() ? TokenView::npos : EntryPointBody(tv, options.entryPoint);
        std::string globalInits;
        FixArrayCasts(tv, text, edits, helpers, body == TokenView::npos ? nullptr : &globalInits);
        if (!globalInits.empty()) edits.push_back({tv.End(body), 0, " " + globalInits});
    }
    if (options.hoistLoopVariables) HoistLoopVariables(tv, edits);
    if (!options.structReturnLines.empty()) FixStructReturns(tv, name, options, edits);
    if (edits.empty()) return std::string(text);
    std::string fixed = ApplyEdits(text, std::move(edits));
    if (!helpers.empty()) {
        // Each helper set is guarded: several files of one shader may need the same.
        std::string guarded;
        size_t at = 0;
        while (at < helpers.size()) {
            size_t lineEnd = helpers.find('\n', at);
            std::string_view helperLine(helpers.data() + at, lineEnd - at);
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
        fixed = guarded + "#line 1\n" + fixed;
    }
    return fixed;
}

std::string FindUnsupportedHlsl(std::string_view preprocessed, const std::string& name) {
    static const std::regex integerMatrix("(u?int|bool|dword|min16u?int|min12int)[1-4]x[1-4]");
    TokenView tv(preprocessed);
    std::string file = name;
    int lineBase = 0;  // source line = physical line + lineBase
    std::string messages;
    std::set<std::string> reported;
    auto report = [&](size_t i, const std::string& what) {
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
        if (std::regex_match(word, integerMatrix)) {
            report(i, "integer matrix type '" + word + "' is not supported; use an array of " +
                          word.substr(0, word.find('x') - 1) + word.substr(word.size() - 1) + " vectors");
        } else if (word == "matrix" && tv.Is(i + 1, "<") && tv.IsIdent(i + 2) && tv.Text(i + 2) != "float" &&
                   tv.Text(i + 2) != "half" && tv.Text(i + 2) != "double" && tv.Text(i + 2).substr(0, 5) != "min16" &&
                   tv.Text(i + 2) != "min10float") {
            report(i, "integer matrix type 'matrix<" + std::string(tv.Text(i + 2)) +
                          ", ...>' is not supported; use an array of vectors");
        } else if (word == "interface" && tv.IsIdent(i + 1)) {
            report(i, "class linkage (interface '" + std::string(tv.Text(i + 1)) +
                          "', dynamic dispatch) is not supported");
        }
    }
    return messages;
}
