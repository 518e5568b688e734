fn qb_thread_start<T: Send + 'static>(qb_work: impl FnOnce() -> T + Send + 'static, qb_w: &str) -> std::thread::JoinHandle<T> {
    match std::thread::Builder::new().spawn(qb_work) {
        Ok(qb_handle) => qb_handle,
        Err(_) => qb_fault(qb_w, format_args!("cannot start a thread")),
    }
}

fn qb_thread_join<T>(qb_handle: std::thread::JoinHandle<T>, qb_w: &str) -> T {
    match qb_handle.join() {
        Ok(qb_result) => qb_result,
        Err(_) => qb_fault(qb_w, format_args!("cannot join a thread")),
    }
}
