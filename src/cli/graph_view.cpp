/*
 * Condenses the "program.app" change of a plan, together with the recorded state, into the lists
 * and flags of a change_view. The work is done on address text: helpers cut module and ability
 * names out of addresses and recorded values. change_view_fill then walks the ability changes
 * three times, first sorting them by action, then gathering old texts and touched names, and last
 * comparing moved items pairwise. Names in touched are kept once each, in the order they were
 * first found.
 */
#include "cli/graph_view.h"

#include <cstdlib>
#include <cstring>

#include "provider/provider.h"

// Must equal the attribute name the plan uses for a position change, since moved items are
// recognised by this text alone.
static const char run_order_name[] = "(run order)";

static bool starts_with(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

static void add_once(std::vector<std::string> *list, const std::string &text) {
    for (const std::string &t : *list)
        if (t == text) return;
    list->push_back(text);
}

// "module.NAME" of an address that starts "module.".
static std::string module_prefix(const std::string &address) {
    // The search starts at 7, just past "module.", so "module.calc[1].ability.print.p" stops at
    // the bracket and gives "module.calc". With no dot or bracket after the name, the whole
    // address is returned.
    size_t end = address.find_first_of(".[", 7);
    return address.substr(0, end);
}

static bool only_run_order(const ability_change &c) {
    // A change without attributes does not count as a move, so it ends up in modified.
    if (c.attributes.empty()) return false;
    for (const attribute_change &a : c.attributes)
        if (a.name != run_order_name) return false;
    return true;
}

// The result points into state.abilities and is valid only while that vector is left unchanged.
static const state_ability *state_record(const tracked_state &state, const std::string &address) {
    for (const state_ability &a : state.abilities)
        if (a.name == address) return &a;
    return nullptr;
}

static bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Returns at itself when no word character stands there, which callers use to detect an empty
// name.
static size_t word_end(const std::string &text, size_t at) {
    while (at < text.size() && word_char(text[at])) at++;
    return at;
}

// The abilities and module blocks a recorded value names.
static void scan_written_targets(const std::string &value, std::vector<std::string> *touched) {
    // Takes up to two words after "ability.": "ability.value.obj.grow" gives "ability.value.obj",
    // dropping the member. If nothing follows the second dot, only the first word is kept.
    for (size_t at = value.find("ability."); at != std::string::npos; at = value.find("ability.", at + 1)) {
        size_t first = at + 8, end = word_end(value, first);
        if (end == first) continue;
        if (end < value.size() && value[end] == '.') {
            size_t second = word_end(value, end + 1);
            if (second > end + 1) end = second;
        }
        add_once(touched, value.substr(at, end - at));
    }
    for (size_t at = value.find("module."); at != std::string::npos; at = value.find("module.", at + 1)) {
        size_t end = word_end(value, at + 7);
        if (end > at + 7) add_once(touched, value.substr(at, end - at));
    }
}

// The last declaration of an attribute in the first ability type of that
// name among the providers.
static const ability_type *type_named(const std::vector<provider *> &providers, const std::string &name) {
    for (const provider *p : providers)
        if (p)
            for (const ability_type &t : p->abilities)
                if (t.name == name) return &t;
    return nullptr;
}

static const attribute_decl *last_attribute(const ability_type &t, const std::string &name) {
    const attribute_decl *found = nullptr;
    for (const attribute_decl &a : t.attrs)
        if (a.name == name) found = &a;
    return found;
}

// A removed ability's write targets: what its recorded write settings name.
static void removed_targets(const ability_change &c, const tracked_state &state,
                            const std::vector<provider *> &providers, std::vector<std::string> *touched) {
    // The caller has checked the "ability." prefix, which is 8 characters long. In "ability.set.w"
    // the next dot is at 11, so the kind is the 3 characters "set".
    size_t kind_end = c.address.find('.', 8);
    std::string kind = c.address.substr(8, kind_end == std::string::npos ? std::string::npos : kind_end - 8);
    const ability_type *type = type_named(providers, kind);
    const state_ability *record = state_record(state, c.address);
    // Without a known type, a record or recorded settings there is nothing to tell writes from
    // reads, so nothing is touched.
    if (!type || !record || record->settings.empty()) return;
    for (const state_setting &s : record->settings) {
        const attribute_decl *decl = last_attribute(*type, s.name);
        if (!decl || s.value.empty()) continue;
        // Only settings that write are scanned. A calls attribute counts just when its value
        // starts with "ability.value.", that is, when the call goes through a value.
        if (decl->kind == ATTR_VAR_REF || decl->scanf || (decl->calls && starts_with(s.value, "ability.value.")))
            scan_written_targets(s.value, touched);
    }
}

// Missing text and text that does not start with a number both count as 0.
static long long number_of(const std::optional<std::string> &text) { return text ? strtoll(text->c_str(), nullptr, 10) : 0; }

// Whether two moved changes of one module changed their relative order.
static bool swapped(const ability_change &one, const ability_change &two) {
    // Reads only the first attribute, which is enough because the caller passes changes whose
    // attributes are all run orders.
    long long old1 = 0, new1 = 0, old2 = 0, new2 = 0;
    if (!one.attributes.empty()) old1 = number_of(one.attributes[0].before), new1 = number_of(one.attributes[0].after);
    if (!two.attributes.empty()) old2 = number_of(two.attributes[0].before), new2 = number_of(two.attributes[0].after);
    // With one going 1 to 4 and two going 3 to 2, one was first (1 < 3) and is now last (2 <= 4),
    // so they swapped. With 1 to 2 and 3 to 4 the order holds and the result is false.
    return (old1 < old2 && new2 <= new1) || (old1 >= old2 && new2 > new1);
}

// "module.m.ability.print.c" gives "module.m." and a root ability gives an empty string, so equal
// results mean the same module instance.
static std::string module_part(const std::string &address) {
    size_t at = address.find("ability.");
    return at == std::string::npos ? std::string() : address.substr(0, at);
}

void change_view_fill(change_view *out, int view, const std::string &environment, const plan &p,
                      const tracked_state &state, const std::vector<provider *> &providers) {
    change_view_free(out);
    // These three fields are set before the search for the program change, so they hold even when
    // the plan has none and the function returns early.
    out->view = view;
    out->environment = environment;
    out->no_program = state.has_program == 0;
    const plan_change *program = nullptr;
    for (const plan_change &c : p.changes)
        if (c.address == "program.app") {
            program = &c;
            break;
        }
    if (!program) return;
    // A tainted state gives 2 even when there are ability changes; otherwise 1 marks an update
    // without any ability change.
    if (program->action == '~')
        out->program_change = state.tainted ? 2 : program->ability_changes.empty() ? 1 : 0;
    for (const std::string &note : program->notes)
        if (starts_with(note, "compile:") || starts_with(note, "providers:") ||
            note.find("outside quillbay") != std::string::npos)
            out->inputs_changed = 1;
    const std::vector<ability_change> &changes = program->ability_changes;

    // First pass: by action.
    for (const ability_change &c : changes) {
        if (c.action == '+') {
            bool in_instance = false;
            if (starts_with(c.address, "module.")) {
                std::string prefix = module_prefix(c.address);
                // The character after the prefix must be a dot or a bracket, so a recorded
                // "module.calc2.…" does not make "module.calc" look present. The size test before
                // it keeps that index in range.
                for (const state_ability &a : state.abilities)
                    if (a.name.size() > prefix.size() && starts_with(a.name, prefix.c_str()) &&
                        (a.name[prefix.size()] == '.' || a.name[prefix.size()] == '[')) {
                        in_instance = true;
                        break;
                    }
            }
            (in_instance ? out->modified : out->added).push_back(c.address);
        } else if (c.action == '~') {
            (only_run_order(c) ? out->moved : out->modified).push_back(c.address);
        } else {
            // Any action other than '+' and '~' is handled as a removal, here and in the second
            // pass.
            out->removed.push_back(c.address);
            if (starts_with(c.address, "module.")) add_once(&out->touched, module_prefix(c.address));
            else if (starts_with(c.address, "ability.")) removed_targets(c, state, providers, &out->touched);
        }
    }
    // Second pass: old texts, modules named by changed attributes, and a
    // removal that no old value mentions.
    for (const ability_change &c : changes) {
        for (const attribute_change &a : c.attributes) {
            // Run order values are positions, not program text, so they are left out of the texts
            // to search for.
            if (a.name != run_order_name && a.before) out->old_texts.push_back(*a.before);
            if (starts_with(a.name, "module.")) add_once(&out->touched, module_prefix(a.name));
        }
        if (c.action == '+' || c.action == '~') continue;
        out->old_texts.push_back(c.address);
        if (const state_ability *record = state_record(state, c.address))
            for (const state_setting &s : record->settings) out->old_texts.push_back(s.value);
        // The first pass already put the module block of such a removal in touched, so it needs no
        // flow mark.
        if (starts_with(c.address, "module.")) continue;
        bool mentioned = false;
        for (const ability_change &other : changes)
            for (const attribute_change &a : other.attributes)
                if (a.before && a.before->find(c.address) != std::string::npos) mentioned = true;
        // No old attribute value names the removed ability, so this flag is what records that the
        // flow changed.
        if (!mentioned) out->flow_touched = 1;
    }
    // Third pass: moved items of one module that crossed each other.
    for (const ability_change &one : changes) {
        if (one.action != '~' || !only_run_order(one)) continue;
        for (const ability_change &two : changes) {
            // Both loops walk the same vector, so comparing addresses is enough to skip the item
            // itself.
            if (&two == &one || two.action != '~' || !only_run_order(two)) continue;
            if (module_part(two.address) != module_part(one.address) || !swapped(one, two)) continue;
            out->reordered.push_back(one.address);
            // One crossing is enough; stopping here lists each change at most once.
            break;
        }
    }
}
