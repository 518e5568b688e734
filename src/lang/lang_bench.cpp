// Figures for the front end, run by bench/lang.sh:
//   lang_bench parse         lexes and parses a generated 10 MB .qb text
//   lang_bench folder DIR    writes 1,000 unformatted files of 200 lines
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "base/files.h"
#include "lang/lexer.h"
#include "lang/parser.h"

namespace {

// One block of about 30 lines in the layout people write, with every kind
// of expression; `messy` spaces it the way an unformatted file would be.
void append_block(std::string *out, int n, bool messy) {
    // The two spellings parse alike; the messy one leaves the formatter work to do.
    const char *eq = messy ? "=" : " = ";
    char buf[4096];
    // The arguments follow the text in order, eq for each attribute with a %s and n for each %d,
    // so a new line needs its argument in the matching spot. A doubled %% prints one percent sign.
    // Output beyond buf would be cut off without notice.
    snprintf(buf, sizeof buf,
             "# Ability %d: greets and counts\n"
             "ability \"print\" \"greet_%d\" {\n"
             "    text%s\"Hello ${var.name_%d}, you have ${length(var.items) + %d} items\\n\"\n"
             "    count%s%d\n"
             "    enabled%svar.flag_%d && param.level >= 3 || !var.quiet\n"
             "    ratio%s1.5 * (var.base - 2) / 7 %% 3\n"
             "    items%s[1, 2, 3, \"four\", var.five, -6]\n"
             "    target%smodule.worker[%d].out   // where it goes\n"
             "    region%smodule.net[\"eu\"].addr\n"
             "    settings%s{ retries = 3, backoff = 2.5, name = \"s_%d\" }\n"
             "    code%sc\"printf(\\\"%%d\\\\n\\\", x);\"\n"
             "    pick%sf(x, y)[i].name\n"
             "\n"
             "    nested \"inner\" {\n"
             "        mask%s0xFF_FF\n"
             "        bits%s-0b1010\n"
             "        list%s[\n"
             "            \"alpha\", # first\n"
             "            \"beta\",\n"
             "            var.gamma_%d,\n"
             "        ]\n"
             "        more%s{\n"
             "            low  = 1\n"
             "            high = 10\n"
             "        }\n"
             "    }\n"
             "    /* closing\n"
             "       remark */\n"
             "    last%s!(a == b)\n"
             "}\n\n",
             n, n, eq, n, n, eq, n, eq, n, eq, eq, eq, n, eq, eq, n, eq, eq, eq, eq, eq, n, eq, eq);
    out->append(buf);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ru_maxrss is a high-water mark, in kilobytes on Linux, so it does not fall when memory is freed.
long peak_rss_bytes() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss * 1024L;
}

int bench_parse() {
    std::string text;
    // Adds whole blocks until the size is reached. 10 * 1024 * 1024 bytes show as about 10.5 MB,
    // since mb counts in millions.
    for (int n = 0; text.size() < 10u * 1024 * 1024; n++) append_block(&text, n, false);
    double mb = text.size() / 1e6;
    // The peak is read around the first parse alone, as later rounds can reuse memory and need not
    // move it.
    long rss_before = peak_rss_bytes();

    auto t = std::chrono::steady_clock::now();
    size_t mark = syntax_arena_mark();
    syntax_body *body = parse_source("bench.qb", text.c_str(), text.size());
    double first = seconds_since(t);
    if (!body) return 1;
    long rss_after = peak_rss_bytes();
    // The tree's size has to be read before the release gives it back.
    size_t arena = syntax_arena_bytes();
    syntax_arena_release(mark);

    double best_parse = first;
    // Four more rounds, with the first run counted as one of the five.
    for (int i = 0; i < 4; i++) {
        t = std::chrono::steady_clock::now();
        mark = syntax_arena_mark();
        parse_source("bench.qb", text.c_str(), text.size());
        best_parse = std::min(best_parse, seconds_since(t));
        syntax_arena_release(mark);
    }
    double best_lex = 1e9;
    long tokens = 0;
    for (int i = 0; i < 5; i++) {
        t = std::chrono::steady_clock::now();
        lexer lx;
        lexer_init(&lx, "bench.qb", text.c_str(), text.size(), false);
        // Reset in each round so that the count is that of one pass, with the end token included.
        tokens = 0;
        do {
            if (lexer_next_token(&lx)) return 1;
            tokens++;
        } while (lx.tok.kind != TOK_EOF);
        best_lex = std::min(best_lex, seconds_since(t));
    }
    printf("input:              %.1f MB, %ld tokens\n", mb, tokens);
    printf("lexing:             %.0f MB/s (goal: 50 MB/s for lexing and parsing)\n", mb / best_lex);
    printf("lexing and parsing: %.0f MB/s (best of 5; first run %.0f MB/s)\n", mb / best_parse, mb / first);
    printf("memory while parsing: %.1f times the input (peak RSS grew by %.1f MB; tree %.1f MB; goal: under 20)\n",
           (double)(rss_after - rss_before) / text.size(), (rss_after - rss_before) / 1e6, arena / 1e6);
    return 0;
}

int bench_folder(const char *dir) {
    for (int f = 0; f < 1000; f++) {
        std::string text;
        int lines = 0;
        // A block has 31 lines, so seven of them (217 lines) pass 200. As a file needs fewer than
        // ten blocks, f * 10 + n does not repeat across files: file 3 uses 30 to 36.
        for (int n = 0; lines < 200; n++) {
            size_t before = text.size();
            append_block(&text, f * 10 + n, true);
            for (size_t i = before; i < text.size(); i++) lines += text[i] == '\n';
        }
        // Exactly 200 lines.
        size_t at = 0;
        // Ends with at just past the 200th newline.
        for (int l = 0; l < 200; l++) at = text.find('\n', at) + 1;
        text.resize(at);
        // The cut at 200 lines falls inside a block: six blocks make 186 lines, and 14 lines of a
        // seventh remain, with its braces still open. That does not parse, so the text goes back
        // to 186 lines, gains 14 comment lines and is tried again.
        while (!text.empty()) {
            std::string probe = text;
            size_t mark = syntax_arena_mark();
            // The first try is expected to fail, so its message is muted, and the counter is put
            // back right after.
            diag_muted++;
            bool ok = parse_source("probe.qb", probe.c_str(), probe.size()) != nullptr;
            diag_muted--;
            syntax_arena_release(mark);
            if (ok) break;
            // Cut back to the last complete block and pad with comments.
            size_t end = text.rfind("}\n\n", text.size() - 2);
            text.resize(end == std::string::npos ? 0 : end + 3);
            lines = 0;
            for (char c : text) lines += c == '\n';
            while (lines++ < 200) text += "# padding\n";
        }
        std::string path = std::string(dir) + "/file_" + std::to_string(f) + ".qb";
        // Status 2 tells a write failure from wrong usage, which exits with 1.
        if (write_file_atomic(path, text) != 0) {
            perror(path.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "parse") == 0) return bench_parse();
    if (argc == 3 && strcmp(argv[1], "folder") == 0) return bench_folder(argv[2]);
    fprintf(stderr, "usage: lang_bench parse | lang_bench folder DIR\n");
    return 1;
}
