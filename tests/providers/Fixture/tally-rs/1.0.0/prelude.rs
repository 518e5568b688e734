pub struct TallyCounter {
    pub count: i64,
    pub step: i64,
    pub history: [i32; 8],
}

fn tally_new(start: i64, step: i64) -> std::rc::Rc<std::cell::RefCell<TallyCounter>> {
    std::rc::Rc::new(std::cell::RefCell::new(TallyCounter { count: start, step, history: [0; 8] }))
}

fn tally_bump(c: &std::rc::Rc<std::cell::RefCell<TallyCounter>>, times: i64) {
    let mut c = c.borrow_mut();
    let slot = (c.count as u64 % 8) as usize;
    c.history[slot] = c.count as i32;
    c.count += c.step * times;
}
