// Times the validation of an index near its 4 MiB limit: 10,000 approved
// and 15,000 revoked releases, checked alone and against an identical
// previous index (the rollback rules then look every release up).
#include <chrono>
#include <cstdio>
#include <string>

#include "install/provider_index.h"
#include "install/trust_roots.h"

// Fails with status 1 if either validation refuses the generated index, so a change to the rules
// may require a change to this data. The clock rule applies too: the machine's date must be
// 2025-12-30 or later.
int main() {
    std::string text = "{\"format\": 1, \"serial\": 9, \"issued\": \"2026-01-01\", \"providers\": [";
    char buf[512];
    // Sources run from p09999 down to p00000, so the sort gets reversed input. An entry takes
    // about 286 bytes, well within buf, and %064d gives 64 digits that pass as a digest.
    for (int i = 0; i < 10000; i++) {
        snprintf(buf, sizeof buf,
                 "%s{\"source\": \"Acme/p%05d\", \"version\": \"1.%d.0\", \"digest\": \"%064d\", \"access\": "
                 "\"accessible\", \"url\": \"https://dl.acme.example/p%05d.tar.gz\", \"sha256\": \"%064d\", \"strip\": 0}",
                 i ? "," : "", 9999 - i, i % 7, i, i, i);
        text += buf;
    }
    text += "], \"revoked\": [";
    for (int i = 0; i < 15000; i++) {
        // The r names never meet the p names above, so no release is both approved and revoked.
        snprintf(buf, sizeof buf, "%s{\"source\": \"acme/r%05d\", \"version\": \"0.0.%d\"}", i ? "," : "", i, i);
        text += buf;
    }
    text += "], \"revoked_keys\": []}\n";

    trust_root root = trust_root_builtin();
    // Setting a namespace selects the enterprise rules, under which revoked_keys must stay empty.
    root.namespaces = {"Acme"};
    root.min_serial = 0;
    provider_index prev, next;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    if (index_parse_validate(&root, nullptr, nullptr, 0, text.data(), text.size(), 0, &prev, &error) != 0) {
        fprintf(stderr, "bench index refused: %s\n", error.c_str());
        return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    // The same text is passed on both sides, because an equal serial is accepted only with
    // identical bytes.
    if (index_parse_validate(&root, &prev, text.data(), text.size(), text.data(), text.size(), 0, &next, &error) != 0) {
        fprintf(stderr, "bench index refused against itself: %s\n", error.c_str());
        return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    printf("index text: %zu bytes, %zu entries, %zu revoked\n", text.size(), prev.entries.size(), prev.revoked.size());
    printf("validate alone:            %8.1f ms\n", ms(t0, t1));
    printf("validate against previous: %8.1f ms\n", ms(t1, t2));
    return 0;
}
