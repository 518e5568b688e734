// The generator's one process-wide record. gen_program resets it at the
// start of every run, so a generation is single-threaded and not
// re-entrant: what one run leaves here is valid until the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"

struct ability_decl;
struct ability_type;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// The indentation a list gives the later lines of one of its items,
// [start, end) of the buffer the outermost list writes.
struct gen_indent_region {
    size_t start = 0;
    size_t end = 0;
    std::string indent;
};

// One step of a borrowed place: a field name, or (field null) an index.
struct gen_place_step {
    const char *field = nullptr;
    const expr_node *index = nullptr;
};

// One origin recorded while spans are marked: kind 'a' (ability), 'p'
// (provider text) or 'n' (native expression), the ability's address or the
// provider's source (none for an expression), and the configuration place.
struct gen_span {
    char kind = 0;
    std::string name;
    const char *file = nullptr;
    source_loc loc = 0;
};

// The temporaries of the C statement being written: declarations of its
// qb_eval_N temporaries, assignments that run before it, and whether a
// macro is being written.
struct gen_temps {
    strbuf decls;
    strbuf pre;
    int in_macro = 0;
};

// Per context of a run: which abilities' functions need the state pointer
// (C), use a provider's Rust context file, or need the Rust program state.
// One byte per ability; a table is empty when the run does not make it.
struct needs_state_record {
    project_context *ctx = nullptr;
    std::vector<unsigned char> c_marks;
    std::vector<unsigned char> rust_context_marks;
    std::vector<unsigned char> rust_state_marks;
};

// Fixed-width row r is bit r of the number masks; plain Int is bit 9 and
// plain Float bit 10.
constexpr int GEN_MASK_INT = 1 << 9;
constexpr int GEN_MASK_FLOAT = 1 << 10;

struct gen_context_record {
    // The C adapter of a Rust build.
    strbuf adapter_bodies;
    strbuf adapter_externs;
    strbuf adapter_text;
    strbuf link_block;
    std::vector<const provider *> adapter_providers;
    std::vector<const ability_type *> adapter_support;
    int adapter_count = 0;

    // Span marking, owned by the compiler-message mapping, which sets these
    // around its call; gen_program leaves them alone.
    std::vector<gen_span> *span_list = nullptr;
    int *span_count = nullptr;
    int span_native = 0;
    const char *span_markers = nullptr;

    int is_rust = 0;
    gen_temps *c_temps = nullptr;
    int eval_counter = 0;
    int rust_error = 0;
    provider *const *providers = nullptr;
    int provider_count = 0;
    int c_error = 0;
    int state_has_fields = 0;

    int to_mask = 0;
    int shr_mask = 0;
    int shl_mask = 0;
    int put_mask = 0;
    int get_little_mask = 0;
    int get_big_mask = 0;
    unsigned char ftext_used = 0;
    int text_stack_used = 0;
    size_t late_place = 0;

    int fault_path = 0;
    int float_text = 0;
    const char *rust_file_type = "std::fs::File";
    const char *context_text = nullptr;
    std::string context_name;  // empty for none
    int has_context_name = 0;
    int shared_state = 0;
    int handlers_present = 0;
    int rc_mode = 0;
    unsigned char rc_requested = 0;
    unsigned char state_pointers = 0;
    size_t extern_place = 0;
    const char *rust_state_name = "state";

    std::vector<needs_state_record> needs_state_records;

    unsigned char text_pushed = 0;
    int loop_copies_open = 0;
    unsigned char text_close_open = 0;
    unsigned char double_mode = 0;
    int define_value = 0;
    const void *data_owner = nullptr;  // the scope ability of a data template
    // The ability whose item template the Rust writer is expanding.
    const ability_decl *item_ability = nullptr;

    int rem_mask = 0;
    int div_mask = 0;

    // Rust borrow tracking: the value whose address is held (or none), its
    // reference text, a text beginning "ability.value." whose members count
    // as that value, whether index steps of a place are kept, the borrowed
    // place from its base outward, where names met in a walk resolve, the
    // Pointer names holding the address, and the marked function a call
    // test found.
    const value_decl *tracked_value = nullptr;
    std::string tracked_name;
    unsigned char index_steps_allowed = 0;
    gen_place_step place_path[16];
    int place_count = 0;
    project_context *walk_ctx = nullptr;
    const ability_decl *walk_scope = nullptr;
    std::vector<std::string> pointer_names;
    const ability_decl *found_function = nullptr;
    // The walk of ability_uses_state: its context, ability and depth.
    project_context *use_ctx = nullptr;
    const ability_decl *use_ability = nullptr;
    int use_depth = 0;
    // The context the Rust writer is writing.
    project_context *rust_ctx = nullptr;
    // Widths of max/min calls whose arguments call functions (the helper
    // forms); cleared and filled by gen_c_number_support.
    int minmax_mask = 0;

    // Rust expression writer: the text must be a writable place; Float
    // mode and its root node; the reference whose place an unset state
    // pointer reports.
    unsigned char rust_mut_place = 0;
    unsigned char float_mode = 0;
    const expr_node *float_root = nullptr;
    const expr_node *pointer_loc_node = nullptr;

    // The loop-copy analysis: the abilities each ability of children_ctx
    // lists directly (by parent), made on first use in a run.
    const project_context *children_ctx = nullptr;
    std::vector<std::vector<int>> children;
    // Per ability of refusals_ctx, for loops of refusals_function: what the
    // analysis knows of the statements at and below it (abilities.cpp).
    const project_context *refusals_ctx = nullptr;
    const ability_decl *refusals_function = nullptr;
    std::vector<unsigned char> loop_refusals;

    // Nested lists (list_indent.cpp): the buffer of the outermost list being
    // written and the indentation still to put in; where the text being
    // written began, for questions about its last line.
    strbuf *indent_buf = nullptr;
    std::vector<gen_indent_region> indent_regions;
    // The caller drops the text and keeps only the status and messages: a
    // finished list's indentation is not put in (gen_program_check).
    unsigned char layout_skipped = 0;

    // Set while gen_program runs. Per context of the run, what
    // gen_enclosing_function has found of each ability: -2 not yet, -3 being
    // found, -1 none, else the function's index.
    unsigned char in_run = 0;
    std::unordered_map<const project_context *, std::vector<int>> enclosing;
    std::vector<size_t> enclosing_path;
    const strbuf *floor_buf = nullptr;
    size_t floor_at = 0;
};

extern gen_context_record gen_context;

// The needs-state record of ctx, or null when ctx has none of this run.
needs_state_record *gen_needs_state_of(const project_context *ctx);

// enclosing_function's answer, remembered for the run: abilities nested in
// lists would walk up their parents once per level and per question.
ability_decl *gen_enclosing_function(const project_context *ctx, const ability_decl *ability);
