/*
 * Converts names between wide text and UTF-8 and makes text fit for a terminal. DecodeOne is the
 * one strict decoder: Tool_WideFromUtf8 gives up at its first failure, while Tool_Printable
 * escapes the offending byte and carries on. AppendCodePoint does the opposite step for
 * Tool_Utf8FromWide, which first joins surrogate pairs.
 */
#include "ToolText.h"

#include <cstring>

#include "KivDef.h"

namespace {

void AppendCodePoint(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one sequence at text[i]; false when it is not well-formed UTF-8.
bool DecodeOne(const std::string& text, size_t& i, unsigned& c)
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int extra;
    unsigned min;
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        min = 0x80;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        min = 0x800;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        min = 0x10000;
        c = b & 0x07;
    } else {
        return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut off by the end of the text
    // is refused before any read beyond it.
    if (i + extra >= text.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (t & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 has the right bit pattern but decodes to 0, below
    // 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += extra + 1;
    return true;
}

bool IsControl(unsigned c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

void AppendEscaped(std::string& out, unsigned char b)
{
    out += '\\';
    switch (b) {
    case '\a': out += 'a'; return;
    case '\b': out += 'b'; return;
    case '\t': out += 't'; return;
    case '\n': out += 'n'; return;
    case '\v': out += 'v'; return;
    case '\f': out += 'f'; return;
    case '\r': out += 'r'; return;
    case '\\': out += '\\'; return;
    default:
        // Always three octal digits, so a digit that follows in the text cannot be read as part of
        // the escape: 0xC2 gives \302.
        out += static_cast<char>('0' + (b >> 6));
        out += static_cast<char>('0' + ((b >> 3) & 7));
        out += static_cast<char>('0' + (b & 7));
    }
}

} // namespace

std::string Tool_Utf8FromWide(const wchar_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        unsigned c = static_cast<unsigned>(text[i]);
        // Reading text[i + 1] stays in bounds, as text[i] is not the terminator. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (IsHighSurrogate(c) && IsLowSurrogate(static_cast<unsigned>(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        AppendCodePoint(out, c);
    }
    return out;
}

bool Tool_WideFromUtf8(const std::string& text, std::wstring& wide)
{
    wide.clear();
    size_t i = 0;
    while (i < text.size()) {
        unsigned c;
        if (!DecodeOne(text, i, c))
            return false;
        wide += static_cast<wchar_t>(c);
    }
    return true;
}

bool Tool_IsValidUtf8(const char* text)
{
    // Null is refused before the conversion to std::string; empty text counts as valid.
    std::wstring ignored;
    return text && Tool_WideFromUtf8(text, ignored);
}

std::string Tool_EntryName(const SKivFileInfo* entry, bool zipBytes)
{
    if (zipBytes && entry->fileName && Tool_IsValidUtf8(entry->fileName))
        return entry->fileName;
    return Tool_Utf8FromWide(entry->fileNameW);
}

std::string Tool_Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        unsigned c;
        if (!DecodeOne(text, i, c)) {
            AppendEscaped(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else if (IsControl(c) || c == '\\') {
            // Every byte of the sequence is escaped, not its code point: U+009B, stored as C2 9B,
            // becomes \302\233.
            for (size_t k = start; k < i; ++k)
                AppendEscaped(out, static_cast<unsigned char>(text[k]));
        } else {
            out.append(text, start, i - start);
        }
    }
    return out;
}
