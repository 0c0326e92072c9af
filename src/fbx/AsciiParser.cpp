// ASCII FBX: "Name: values { children }" records of 6.x and 7.x files.
#include "fbx/ParseTree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace fbx::detail {

namespace {

class AsciiParser {
public:
    AsciiParser(const std::string& text) : mText(text) {}

    std::vector<Element> parse() { return records(End, 0); }

    std::string openingError(bool whole)
    {
        try {
            const Token t = next();
            // A token that reaches the end of the start may go on beyond it.
            if (t.kind == Key || t.kind == End || (!whole && mPos >= mText.size()))
                return {};
            return nameExpected().what;
        } catch (const ParseError& e) {
            // Only a string is refused for what lies past the start (its closing quote).
            return whole || mText[mPos] != '"' ? e.what : std::string();
        }
    }

private:
    enum Kind { End, Key, Word, String, Number, Comma, Open, Close, Star };
    struct Token {
        Kind kind = End;
        std::string text;
    };
    // Where a record's name should stand: before the end of the text, or before '}' inside a record.
    ParseError nameExpected(Kind end = End) const
    {
        return ParseError{std::string(end == Close ? "expected a name or '}'" : "expected a name") + " at line " +
                          std::to_string(mLine)};
    }

    const std::string& mText;
    std::size_t mPos = 0;
    int mLine = 1;
    bool mHaveAhead = false;
    Token mAhead;

    Token peek()
    {
        if (!mHaveAhead) {
            mAhead = lex();
            mHaveAhead = true;
        }
        return mAhead;
    }
    Token next()
    {
        Token t = peek();
        mHaveAhead = false;
        return t;
    }

    Token lex()
    {
        const std::size_t n = mText.size();
        while (mPos < n) {
            const char c = mText[mPos];
            if (c == '\n')
                ++mLine;
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++mPos;
            } else if (c == ';') {
                while (mPos < n && mText[mPos] != '\n')
                    ++mPos;
            } else {
                break;
            }
        }
        if (mPos >= n)
            return {End, {}};
        const char c = mText[mPos];
        switch (c) {
        case ',': ++mPos; return {Comma, {}};
        case '{': ++mPos; return {Open, {}};
        case '}': ++mPos; return {Close, {}};
        case '*': ++mPos; return {Star, {}};
        case '"': {
            const std::size_t close = mText.find('"', mPos + 1);
            if (close == std::string::npos)
                throw ParseError{"unterminated string at line " + std::to_string(mLine)};
            Token t{String, mText.substr(mPos + 1, close - mPos - 1)};
            mLine += int(std::count(t.text.begin(), t.text.end(), '\n'));
            mPos = close + 1;
            return t;
        }
        default: break;
        }
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = mPos;
            // '#' for the non-finite values some writers print ("1.#INF", "-1.#IND").
            while (mPos < n &&
                   (std::isalnum(static_cast<unsigned char>(mText[mPos])) || std::strchr("+-.#", mText[mPos])))
                ++mPos;
            nanPayload(start);
            return {Number, mText.substr(start, mPos - start)};
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '|') {
            const std::size_t start = mPos;
            while (mPos < n &&
                   (std::isalnum(static_cast<unsigned char>(mText[mPos])) || std::strchr("_|-.", mText[mPos])))
                ++mPos;
            nanPayload(start);
            Token t{Word, mText.substr(start, mPos - start)};
            if (mPos < n && mText[mPos] == ':') {
                ++mPos;
                t.kind = Key;
            }
            return t;
        }
        throw ParseError{"unexpected character at line " + std::to_string(mLine)};
    }

    // C libraries print NaN with the payload in brackets ("nan(ind)", "-nan(123)"): a token
    // that ends in "nan" takes a closed bracket of letters, digits and '_' that follows it.
    // Anything else leaves the bracket to be refused.
    void nanPayload(std::size_t start)
    {
        if (mPos - start < 3 || mPos >= mText.size() || mText[mPos] != '(' || upper(mText.substr(mPos - 3, 3)) != "NAN")
            return;
        std::size_t end = mPos + 1;
        while (end < mText.size() && (std::isalnum(static_cast<unsigned char>(mText[end])) || mText[end] == '_'))
            ++end;
        if (end < mText.size() && mText[end] == ')')
            mPos = end + 1;
    }

    static Prop real(double d)
    {
        Prop p;
        p.type = 'D';
        p.d = d;
        p.i = asInteger(d);
        return p;
    }

    static std::string upper(std::string s)
    {
        for (char& c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // Non-finite numbers as C libraries print them, with a sign or without: "inf", "infinity",
    // "nan" and "nan(payload)" in any letter case, and Windows' older forms, a number before
    // "#INF" or "#IND", "#NAN", "#QNAN", "#SNAN" and digits after ("-1.#IND00",
    // "2.#IND12345678"). Empty for other text without '#'; other text with '#' is no number.
    static std::optional<double> nonFinite(std::string_view s)
    {
        const std::string_view text = s;
        const double inf = !s.empty() && s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (!s.empty() && (s[0] == '-' || s[0] == '+'))
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        if (const char c = s[0]; c == 'n' || c == 'N' || c == 'i' || c == 'I') {
            const std::string u = upper(std::string(s));
            if (u == "INF" || u == "INFINITY")
                return inf;
            if (u == "NAN" || u.compare(0, 4, "NAN(") == 0)  // the lexer took only a closed, well-formed payload
                return nan;
            return std::nullopt;
        }
        // Plain numbers end here, at one pass over their text.
        const std::size_t hash = s.find('#');
        if (hash == std::string_view::npos)
            return std::nullopt;
        const std::string u = upper(std::string(s));
        auto only = [&](std::size_t from, std::size_t to, const char* set) {
            return u.find_first_not_of(set, from) >= to;
        };
        static const char kDigits[] = "0123456789";
        const std::size_t wordEnd = std::min(u.find_first_of(kDigits, hash + 1), u.size());
        const std::string word = u.substr(hash + 1, wordEnd - hash - 1);
        const bool wellFormed = u.find_first_of(kDigits) < hash && only(0, hash, "0123456789.") &&
                                std::count(u.begin(), u.begin() + std::ptrdiff_t(hash), '.') <= 1 &&
                                only(wordEnd, u.size(), kDigits);
        if (wellFormed && word == "INF")
            return inf;
        if (wellFormed && (word == "IND" || word == "NAN" || word == "QNAN" || word == "SNAN"))
            return nan;
        throw ParseError{"bad number \"" + std::string(text) + "\""};
    }

    static Prop number(const std::string& s)
    {
        if (const std::optional<double> v = nonFinite(s))
            return real(*v);
        Prop p;
        const bool integral =
            s.find_first_of(".eE") == std::string::npos && s.find_first_of("0123456789") != std::string::npos;
        char* end = nullptr;
        errno = 0;
        if (integral) {
            p.type = 'L';
            p.i = std::strtoll(s.c_str(), &end, 10);
            p.d = double(p.i);
        } else {
            p.type = 'D';
            p.d = std::strtod(s.c_str(), &end);
            p.i = asInteger(p.d);
        }
        if (end == s.c_str() || *end != '\0')
            throw ParseError{"bad number \"" + s + "\""};
        return p;
    }

    Prop value(const Token& t)
    {
        if (t.kind == Number || (t.kind == Word && nonFinite(t.text)))
            return number(t.text);
        if (t.kind == String || t.kind == Word) {
            Prop p;
            p.type = 'S';
            p.s = t.text;
            return p;
        }
        throw ParseError{"expected a value at line " + std::to_string(mLine)};
    }

    Element node(const std::string& name, int depth)
    {
        if (depth > kMaxDepth)
            throw ParseError{"nodes nested too deeply"};
        Element e;
        e.name = name;
        Token t = peek();
        if (t.kind == Star) {
            // An array: "*count { a: v, v, ... }"; the values become one array property.
            next();
            if (next().kind != Number)
                throw ParseError{"bad array count at line " + std::to_string(mLine)};
            if (next().kind != Open)
                throw ParseError{"expected '{' at line " + std::to_string(mLine)};
            Prop arr;
            arr.type = 'd';
            bool integral = true;
            std::vector<Prop> values;
            Token k = next();
            if (k.kind == Key && peek().kind != Close) {  // "a:" may stand empty
                while (true) {
                    Prop v = value(next());
                    integral = integral && v.type == 'L';
                    values.push_back(v);
                    if (peek().kind != Comma)
                        break;
                    next();
                }
                k = next();
            } else if (k.kind == Key) {
                k = next();
            }
            if (k.kind != Close)
                throw ParseError{"expected '}' at line " + std::to_string(mLine)};
            arr.type = arr.array.type = integral ? 'l' : 'd';
            arr.array.length =
                std::uint32_t(std::min<std::size_t>(values.size(), std::numeric_limits<std::uint32_t>::max()));
            arr.array.owned.resize(std::size_t(arr.array.length) * 8);
            for (std::size_t k = 0; k < arr.array.length; ++k)
                if (integral)
                    std::memcpy(&arr.array.owned[8 * k], &values[k].i, 8);
                else
                    std::memcpy(&arr.array.owned[8 * k], &values[k].d, 8);
            e.props.push_back(std::move(arr));
            return e;
        }
        if (t.kind == Comma) {
            // Embedded media: "Content: ," with an empty first value, then lines of data.
            next();
            t = peek();
            if (t.kind != Number && t.kind != String && t.kind != Word)
                throw ParseError{"expected a value at line " + std::to_string(mLine)};
        }
        if (t.kind == Number || t.kind == String || t.kind == Word) {
            while (true) {
                e.props.push_back(value(next()));
                if (peek().kind != Comma)
                    break;
                next();
                // A trailing comma before the next name or brace ends the list.
                const Kind k = peek().kind;
                if (k == Key || k == Open || k == Close || k == End)
                    break;
            }
        }
        if (peek().kind == Open) {
            next();
            e.children = records(Close, depth + 1);
        }
        return e;
    }

    // Named records up to `end`: the end of the text at the top level, '}' inside a record.
    std::vector<Element> records(Kind end, int depth)
    {
        std::vector<Element> list;
        while (true) {
            Token t = next();
            if (t.kind == end)
                break;
            if (t.kind != Key)
                throw nameExpected(end);
            list.push_back(node(t.text, depth));
        }
        return list;
    }
};

}  // namespace

std::vector<Element> parseAscii(const std::string& text) { return AsciiParser(text).parse(); }

std::string asciiOpeningError(const std::string& start, bool whole) { return AsciiParser(start).openingError(whole); }

}  // namespace fbx::detail
