fn qb_thread_start<T: Send + 'static>(work: impl FnOnce() -> T + Send + 'static, w: &str) -> std::thread::JoinHandle<T> {
    match std::thread::Builder::new().spawn(work) {
        Ok(handle) => handle,
        Err(_) => qb_fault(w, format_args!("cannot start a thread")),
    }
}

fn qb_thread_join<T>(handle: std::thread::JoinHandle<T>, w: &str) -> T {
    match handle.join() {
        Ok(result) => result,
        Err(_) => qb_fault(w, format_args!("cannot join a thread")),
    }
}
