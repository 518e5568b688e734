fn qb_for_step(step: i64, w: &str) -> i64 {
    if step < 1 {
        qb_fault(w, format_args!("step must be at least 1, got {}", step));
    }
    step
}
