//! A small dependency-free crate that bind reads in the tests.

pub const LIMIT: u32 = 100;
pub const GREETING: &str = "hi";
pub const BIG: u32 = 1_000;
pub const FLAG: bool = true;

#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Mode {
    Fast,
    Slow,
}

pub enum Shape {
    Dot(i32),
}

pub struct Counter {
    n: i64,
}

impl Counter {
    pub fn new() -> Counter {
        Counter { n: 0 }
    }

    pub fn add(&mut self, by: i64) {
        self.n += by;
    }

    pub fn get(&self) -> i64 {
        self.n
    }
}

impl Default for Counter {
    fn default() -> Self {
        Counter::new()
    }
}

pub fn add(a: i32, b: i32) -> i32 {
    a.wrapping_add(b)
}

pub fn wide(x: i128) -> i128 {
    x
}

pub fn describe(m: Mode) -> String {
    format!("{:?}", m)
}
