#include <gtest/gtest.h>

#include "gen/comment_text.h"

// Every text-direction character becomes an escape, in any part of the
// source; other text, UTF-8 included, is kept byte for byte.
TEST(DirectionMarks, EscapedInBothLanguages) {
    struct row {
        const char *in, *rust, *c;
    } rows[] = {
        {"println!(\"a\xe2\x80\xae" "b\");", "println!(\"a\\u{202e}b\");", "println!(\"a\\u202Eb\");"},
        {"// x\xe2\x80\xaay\xe2\x81\xa9", "// x\\u{202a}y\\u{2069}", "// x\\u202Ay\\u2069"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8", "\\u{2066}\\u{2067}\\u{2068}", "\\u2066\\u2067\\u2068"},
        // Neighbours of the ranges, and a cut sequence at the end, stay.
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa caf\xc3\xa9", nullptr, nullptr},
        {"end \xe2\x80", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const row &r : rows)
        for (bool rust : {true, false}) {
            strbuf out;
            strbuf_append_str(&out, r.in);
            gen_escape_direction_marks(&out, rust);
            const char *want = r.rust ? (rust ? r.rust : r.c) : r.in;
            EXPECT_EQ(std::string(out.c_str(), out.len), want) << r.in;
        }
}
