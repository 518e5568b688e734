// Small helpers over reference and number texts, for the checker's files.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

// The text after prefix when text starts with it, else null.
inline const char *name_after(const char *text, const char *prefix) {
    size_t n = strlen(prefix);
    return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

// Decimal digits (the whole text, at least one) as an unsigned 64-bit
// number; false when the text holds anything else or the value does not fit.
inline bool decimal_u64(const char *digits, uint64_t *value) {
    const char *end = digits + strlen(digits);
    auto [stop, ec] = std::from_chars(digits, end, *value);
    return digits != end && ec == std::errc() && stop == end;
}

// "Int8" -> "int8": the conversion function a type description names.
inline std::string lower_text(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}
