/* Keeps a count that each bump moves by step * times, noting the count before the move in history. */
struct tally_counter {
    long count;
    long step;
    int32_t history[8];
};

static struct tally_counter *tally_new(long start, long step) {
    struct tally_counter *c = calloc(1, sizeof *c);
    if (!c) {
        perror("tally");
        exit(2);
    }
    c->count = start;
    c->step = step;
    return c;
}

static void tally_bump(struct tally_counter *c, long times) {
    /* The cast keeps the slot within 0 to 7 even for negative counts: 10 uses slot 2, -1 slot 7. */
    c->history[(unsigned long)c->count % 8] = (int32_t)c->count;
    c->count += c->step * times;
}
