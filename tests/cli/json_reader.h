// A strict reader of one JSON value, enough to check the report's lines:
// anything that is not JSON throws.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli_testing {

// One parsed value. kind tells which of the other fields holds it; the rest keep their defaults.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    // Throws on a missing key, unlike std::map's own operator[], so a mistyped or absent member
    // stops a test instead of reading as an empty value. Use has() for members that may be absent.
    const Json& operator[](const std::string& key) const {
        const auto it = object.find(key);
        if (it == object.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    bool has(const std::string& key) const { return object.count(key) != 0; }
};

// Recursive descent over one text: value() looks at the next character and hands over to the
// matching method, and object() and array() call value() again for what they hold. Each method
// starts at at_ and leaves it just past what it consumed; any mismatch throws through fail(), so
// no partial value is returned.
class JsonReader {
public:
    static Json parse(std::string_view text) {
        JsonReader r(text);
        Json value = r.value();
        r.space();
        // Without this check, text such as "{} x" would pass as an empty object.
        if (r.at_ != text.size()) r.fail("trailing bytes");
        return value;
    }

private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at_));
    }
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // At the end of the text this gives '\0', which matches no JSON token, so callers run into
    // their usual error without a bounds check of their own.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected ") + c);
        ++at_;
    }
    void literal(std::string_view word) {
        // substr cuts the length at the end of the text, so a shortened word such as "tru"
        // compares unequal rather than reading past the end.
        if (text_.substr(at_, word.size()) != word) fail("bad literal");
        at_ += word.size();
    }

    Json value() {
        space();
        Json v;
        switch (peek()) {
            case '{': v.kind = Json::Kind::Object; object(v); break;
            case '[': v.kind = Json::Kind::Array; array(v); break;
            case '"': v.kind = Json::Kind::String; v.string = string(); break;
            case 't': v.kind = Json::Kind::Bool; literal("true"); v.boolean = true; break;
            case 'f': v.kind = Json::Kind::Bool; literal("false"); break;
            // kind is Null already, so only the word has to be checked.
            case 'n': literal("null"); break;
            // Any other character goes to number(), which rejects whatever does not start with a
            // digit or a minus sign; an empty text ends up here too.
            default: v.kind = Json::Kind::Number; v.number = number(); break;
        }
        return v;
    }

    // Fills v.object. After a comma the loop demands another key, so "{"a":1,}" fails at the
    // closing brace.
    void object(Json& v) {
        expect('{');
        space();
        if (peek() == '}') { ++at_; return; }
        for (;;) {
            space();
            std::string key = string();
            space();
            expect(':');
            // emplace keeps the first entry and reports false for a repeat, which makes a
            // duplicate key an error instead of silently dropping a value.
            if (!v.object.emplace(key, value()).second) fail("duplicate key " + key);
            space();
            if (peek() == '}') { ++at_; return; }
            expect(',');
        }
    }

    // Works like object(): the empty array is handled before the loop, so a "]" right after a
    // comma reaches value() and fails as a bad number.
    void array(Json& v) {
        expect('[');
        space();
        if (peek() == ']') { ++at_; return; }
        for (;;) {
            v.array.push_back(value());
            space();
            if (peek() == ']') { ++at_; return; }
            expect(',');
        }
    }

    // Scans the extent first and converts afterwards. stod alone would also take "inf" or hex and
    // would stop quietly at the first character it cannot use.
    double number() {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        if (!isdigit(peek())) fail("bad number");
        while (isdigit(peek())) ++at_;
        if (peek() == '.') {
            ++at_;
            if (!isdigit(peek())) fail("bad fraction");
            while (isdigit(peek())) ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!isdigit(peek())) fail("bad exponent");
            while (isdigit(peek())) ++at_;
        }
        return std::stod(std::string(text_.substr(start, at_ - start)));
    }
    // Hides the C library function of that name, which depends on the locale and must not be given
    // negative char values.
    static bool isdigit(char c) { return c >= '0' && c <= '9'; }

    // Reads exactly four hex digits, shifting the earlier ones up by four bits each time: "00e9"
    // gives 0xE9. At the end of the text peek() gives '\0', which fails as a bad digit.
    unsigned hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            ++at_;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else fail("bad \\u escape");
        }
        return v;
    }

    // Packs a code point into one to four bytes, six bits in each byte after the first. U+00E9
    // becomes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Raw bytes must be UTF-8 and never control characters.
    void rawByte(std::string& out) {
        const auto b = static_cast<unsigned char>(peek());
        if (b < 0x20) fail("raw control character");
        // The lead byte's top bits give the length of the sequence: 110 means two bytes, 1110
        // three, 11110 four. A stray continuation byte such as A9 matches none of them and gives
        // 0.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // The length is checked before the loop below reads the continuation bytes, so a sequence
        // cut off at the end fails cleanly.
        if (n == 0 || at_ + n > text_.size()) fail("not UTF-8");
        for (std::size_t i = 1; i < n; ++i)
            if ((static_cast<unsigned char>(text_[at_ + i]) & 0xC0) != 0x80) fail("not UTF-8");
        out.append(text_.substr(at_, n));
        at_ += n;
    }

    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            // Needed because peek() cannot tell the end of the text from a real zero byte.
            if (at_ >= text_.size()) fail("unterminated string");
            const char c = peek();
            if (c == '"') { ++at_; return out; }
            if (c != '\\') { rawByte(out); continue; }
            ++at_;
            const char e = peek();
            ++at_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        literal("\\u");
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail("lone surrogate");
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: fail("bad escape");
            }
        }
    }

    // A view, not a copy: the text must outlive the reader. The Json result owns its strings and
    // does not depend on it.
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace cli_testing
