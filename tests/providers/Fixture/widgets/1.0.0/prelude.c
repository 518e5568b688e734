/* Runs a window in one pass: stores both handlers, prints the title, then calls open and close in
   that order, skipping a null one. */
static void (*widgets_open_handler)(void);
static void (*widgets_close_handler)(void);

static inline void widgets_window_run(const char *title, void (*on_open)(void), void (*on_close)(void)) {
    widgets_open_handler = on_open;
    widgets_close_handler = on_close;
    printf("[%s]\n", title);
    if (widgets_open_handler) widgets_open_handler();
    if (widgets_close_handler) widgets_close_handler();
}

static inline const char *widgets_field_text(void) { return "field text"; }
