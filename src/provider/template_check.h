// Section checks of provider templates, run when a provider folder is read
// so a malformed template is reported at its own file and line.
#pragma once

// 0 when the text is none or its {{#..}}/{{^..}}/{{/..}} sections nest
// properly (at most 16 deep); 1 after one reported error.
int template_check_sections(const char *path, const char *text);
// Handler templates take only {{#state}} and {{#event_arg}} sections, and
// in Rust none. Call after template_check_sections. 0 or 1 as above.
int handler_template_check(const char *path, const char *text, const char *ext);
