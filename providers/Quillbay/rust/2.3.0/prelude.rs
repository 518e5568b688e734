// Writes a text into a sized String, or appends it. The text is complete
// before the destination is touched, and a result longer than size - 1
// bytes stops the program instead of being cut.
#[allow(dead_code)]
fn qb_string_write(text: String, dst: &mut String, size: usize, append: bool, w: &str) {
    let kept = if append { dst.len() } else { 0 };
    let total = kept + text.len();
    if size < 1 || total > size - 1 {
        qb_fault(w, format_args!("text of {} bytes does not fit a String of size {}", total, size));
    }
    if append {
        dst.push_str(&text);
    } else {
        *dst = text;
    }
}

#[allow(dead_code)]
fn qb_for_step(step: i64, w: &str) -> i64 {
    if step < 1 {
        qb_fault(w, format_args!("step must be at least 1, got {}", step));
    }
    step
}

#[allow(dead_code)]
fn qb_flush_stdout() {
    use std::io::Write;
    let _ = std::io::stdout().flush();
}

// One line from a reader: None at end of input when no byte was read;
// without its newline and one carriage return before it. A line holding a
// NUL byte or invalid UTF-8 stops the program.
#[allow(dead_code)]
fn qb_read_line_from(input: &mut dyn std::io::BufRead, w: &str, failed: &str) -> Option<String> {
    let mut bytes = Vec::new();
    if input.read_until(b'\n', &mut bytes).is_err() {
        qb_fault(w, format_args!("{}", failed));
    }
    if bytes.is_empty() {
        return None;
    }
    if bytes.last() == Some(&b'\n') {
        bytes.pop();
    }
    if bytes.last() == Some(&b'\r') {
        bytes.pop();
    }
    if bytes.contains(&0) {
        qb_fault(w, format_args!("input is not valid UTF-8"));
    }
    match String::from_utf8(bytes) {
        Ok(line) => Some(line),
        Err(_) => qb_fault(w, format_args!("input is not valid UTF-8")),
    }
}

#[allow(dead_code)]
fn qb_read_stdin_line(w: &str) -> Option<String> {
    let stdin = std::io::stdin();
    let mut input = stdin.lock();
    qb_read_line_from(&mut input, w, "cannot read from standard input")
}

// An open file: read through a buffer, or written a line at a time, so
// every line is in the file before the next statement runs.
#[allow(dead_code)]
enum QbFile {
    Reader(std::io::BufReader<std::fs::File>),
    Writer(std::io::LineWriter<std::fs::File>),
}

#[allow(dead_code)]
fn qb_open_file(path: &str, mode: &str, w: &str) -> QbFile {
    let mut options = std::fs::OpenOptions::new();
    match mode {
        "write" => options.write(true).create(true).truncate(true),
        "append" => options.append(true).create(true),
        _ => options.read(true),
    };
    match options.open(path) {
        Ok(file) if mode == "write" || mode == "append" => QbFile::Writer(std::io::LineWriter::new(file)),
        Ok(file) => QbFile::Reader(std::io::BufReader::new(file)),
        Err(_) => qb_fault(w, format_args!("cannot open {}", path)),
    }
}

#[allow(dead_code)]
impl QbFile {
    fn qb_write_line(&mut self, text: &str, w: &str) {
        use std::io::Write;
        let written = match self {
            QbFile::Writer(out) => out.write_all(text.as_bytes()).and_then(|_| out.write_all(b"\n")),
            QbFile::Reader(_) => Err(std::io::Error::new(std::io::ErrorKind::Other, "read only")),
        };
        if written.is_err() {
            qb_fault(w, format_args!("cannot write to the file"));
        }
    }

    fn qb_line(&mut self, w: &str) -> Option<String> {
        match self {
            QbFile::Reader(input) => qb_read_line_from(input, w, "cannot read from the file"),
            QbFile::Writer(_) => qb_fault(w, format_args!("cannot read from the file")),
        }
    }
}

// What a scan text is made of: literal text and typed targets.
#[allow(dead_code)]
enum QbPat {
    Int,
    Float,
    Char,
    Word(usize),
    Text(&'static str),
}

#[allow(dead_code)]
fn qb_scan_space(b: u8) -> bool {
    b == b' ' || b == b'\t' || b == b'\n' || b == 0x0b || b == 0x0c || b == b'\r'
}

// The texts matched by the leading targets of a line, up to the first
// pattern that does not match. White space in a literal matches any run
// of white space, also none; numbers take every digit (whether the value
// fits its target is the caller's check); a Char takes the next byte if it
// is ASCII; a word of at most N bytes never splits a UTF-8 character.
#[allow(dead_code)]
fn qb_scan(line: Option<&str>, pats: &[QbPat]) -> Vec<String> {
    let mut got = Vec::new();
    let line = match line {
        Some(line) => line.as_bytes(),
        None => return got,
    };
    let at = |i: usize| -> u8 { if i < line.len() { line[i] } else { 0 } };
    let digits = |mut i: usize| -> usize {
        while at(i).is_ascii_digit() {
            i += 1;
        }
        i
    };
    let mut s = 0usize;
    for pat in pats {
        if let QbPat::Text(text) = pat {
            let text = text.as_bytes();
            let mut f = 0usize;
            while f < text.len() {
                if qb_scan_space(text[f]) {
                    while f < text.len() && qb_scan_space(text[f]) {
                        f += 1;
                    }
                    while qb_scan_space(at(s)) {
                        s += 1;
                    }
                    continue;
                }
                if s >= line.len() || line[s] != text[f] {
                    return got;
                }
                s += 1;
                f += 1;
            }
            continue;
        }
        if let QbPat::Char = pat {
            if s >= line.len() || line[s] >= 0x80 {
                return got;
            }
            got.push((line[s] as char).to_string());
            s += 1;
            continue;
        }
        while qb_scan_space(at(s)) {
            s += 1;
        }
        let start = s;
        match pat {
            QbPat::Word(width) => {
                if s >= line.len() {
                    return got;
                }
                while s < line.len() && !qb_scan_space(line[s]) {
                    let b = line[s];
                    let n = if b < 0x80 { 1 } else if b >= 0xF0 { 4 } else if b >= 0xE0 { 3 } else { 2 };
                    if s - start + n > *width {
                        break;
                    }
                    s += n;
                }
            }
            QbPat::Int => {
                let mut p = s;
                if at(p) == b'+' || at(p) == b'-' {
                    p += 1;
                }
                let end = digits(p);
                if end == p {
                    return got;
                }
                s = end;
            }
            _ => {
                let mut p = s;
                if at(p) == b'+' || at(p) == b'-' {
                    p += 1;
                }
                let whole = digits(p);
                let mut count = whole - p;
                p = whole;
                if at(p) == b'.' {
                    let fraction = digits(p + 1);
                    count += fraction - (p + 1);
                    p = fraction;
                }
                if count == 0 {
                    return got;
                }
                if at(p) == b'e' || at(p) == b'E' {
                    let mut e = p + 1;
                    if at(e) == b'+' || at(e) == b'-' {
                        e += 1;
                    }
                    let end = digits(e);
                    if end > e {
                        p = end;
                    }
                }
                s = p;
            }
        }
        got.push(String::from_utf8_lossy(&line[start..s]).into_owned());
    }
    got
}
