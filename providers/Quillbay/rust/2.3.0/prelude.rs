// Writes a text into a sized String, or appends it. The text is complete
// before the destination is touched, and a result longer than size - 1
// bytes stops the program instead of being cut.
#[allow(dead_code)]
fn qb_string_write(qb_text: String, qb_dst: &mut String, qb_size: usize, qb_append: bool, qb_w: &str) {
    let qb_kept = if qb_append { qb_dst.len() } else { 0 };
    let qb_total = qb_kept + qb_text.len();
    if qb_size < 1 || qb_total > qb_size - 1 {
        qb_fault(qb_w, format_args!("text of {} bytes does not fit a String of size {}", qb_total, qb_size));
    }
    if qb_append {
        qb_dst.push_str(&qb_text);
    } else {
        *qb_dst = qb_text;
    }
}

#[allow(dead_code)]
fn qb_for_step(qb_step: i64, qb_w: &str) -> i64 {
    if qb_step < 1 {
        qb_fault(qb_w, format_args!("step must be at least 1, got {}", qb_step));
    }
    qb_step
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
fn qb_read_line_from(qb_input: &mut dyn std::io::BufRead, qb_w: &str, qb_failed: &str) -> Option<String> {
    let mut qb_bytes = Vec::new();
    if qb_input.read_until(b'\n', &mut qb_bytes).is_err() {
        qb_fault(qb_w, format_args!("{}", qb_failed));
    }
    if qb_bytes.is_empty() {
        return None;
    }
    if qb_bytes.last() == Some(&b'\n') {
        qb_bytes.pop();
    }
    if qb_bytes.last() == Some(&b'\r') {
        qb_bytes.pop();
    }
    if qb_bytes.contains(&0) {
        qb_fault(qb_w, format_args!("input is not valid UTF-8"));
    }
    match String::from_utf8(qb_bytes) {
        Ok(qb_line) => Some(qb_line),
        Err(_) => qb_fault(qb_w, format_args!("input is not valid UTF-8")),
    }
}

#[allow(dead_code)]
fn qb_read_stdin_line(qb_w: &str) -> Option<String> {
    let qb_stdin = std::io::stdin();
    let mut qb_input = qb_stdin.lock();
    qb_read_line_from(&mut qb_input, qb_w, "cannot read from standard input")
}

// An open file: read through a buffer, or written a line at a time, so
// every line is in the file before the next statement runs.
#[allow(dead_code)]
enum QbFile {
    Reader(std::io::BufReader<std::fs::File>),
    Writer(std::io::LineWriter<std::fs::File>),
}

#[allow(dead_code)]
fn qb_open_file(qb_path: &str, qb_mode: &str, qb_w: &str) -> QbFile {
    let mut qb_options = std::fs::OpenOptions::new();
    match qb_mode {
        "write" => qb_options.write(true).create(true).truncate(true),
        "append" => qb_options.append(true).create(true),
        _ => qb_options.read(true),
    };
    match qb_options.open(qb_path) {
        Ok(qb_fh) if qb_mode == "write" || qb_mode == "append" => QbFile::Writer(std::io::LineWriter::new(qb_fh)),
        Ok(qb_fh) => QbFile::Reader(std::io::BufReader::new(qb_fh)),
        Err(_) => qb_fault(qb_w, format_args!("cannot open {}", qb_path)),
    }
}

#[allow(dead_code)]
impl QbFile {
    fn qb_write_line(&mut self, qb_text: &str, qb_w: &str) {
        use std::io::Write;
        let qb_written = match self {
            QbFile::Writer(qb_out) => qb_out.write_all(qb_text.as_bytes()).and_then(|_| qb_out.write_all(b"\n")),
            QbFile::Reader(_) => Err(std::io::Error::new(std::io::ErrorKind::Other, "read only")),
        };
        if qb_written.is_err() {
            qb_fault(qb_w, format_args!("cannot write to the file"));
        }
    }

    fn qb_line(&mut self, qb_w: &str) -> Option<String> {
        match self {
            QbFile::Reader(qb_input) => qb_read_line_from(qb_input, qb_w, "cannot read from the file"),
            QbFile::Writer(_) => qb_fault(qb_w, format_args!("cannot read from the file")),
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
fn qb_scan_space(qb_b: u8) -> bool {
    qb_b == b' ' || qb_b == b'\t' || qb_b == b'\n' || qb_b == 0x0b || qb_b == 0x0c || qb_b == b'\r'
}

// The texts matched by the leading targets of a line, up to the first
// pattern that does not match. White space in a literal matches any run
// of white space, also none; numbers take every digit (whether the value
// fits its target is the caller's check); a Char takes the next byte if it
// is ASCII; a word of at most N bytes never splits a UTF-8 character.
#[allow(dead_code)]
fn qb_scan(qb_line: Option<&str>, qb_pats: &[QbPat]) -> Vec<String> {
    let mut qb_got = Vec::new();
    let qb_line = match qb_line {
        Some(qb_line) => qb_line.as_bytes(),
        None => return qb_got,
    };
    let qb_at_byte = |qb_i: usize| -> u8 { if qb_i < qb_line.len() { qb_line[qb_i] } else { 0 } };
    let qb_digits = |mut qb_i: usize| -> usize {
        while qb_at_byte(qb_i).is_ascii_digit() {
            qb_i += 1;
        }
        qb_i
    };
    let mut qb_s = 0usize;
    for qb_pat in qb_pats {
        if let QbPat::Text(qb_text) = qb_pat {
            let qb_text = qb_text.as_bytes();
            let mut qb_f = 0usize;
            while qb_f < qb_text.len() {
                if qb_scan_space(qb_text[qb_f]) {
                    while qb_f < qb_text.len() && qb_scan_space(qb_text[qb_f]) {
                        qb_f += 1;
                    }
                    while qb_scan_space(qb_at_byte(qb_s)) {
                        qb_s += 1;
                    }
                    continue;
                }
                if qb_s >= qb_line.len() || qb_line[qb_s] != qb_text[qb_f] {
                    return qb_got;
                }
                qb_s += 1;
                qb_f += 1;
            }
            continue;
        }
        if let QbPat::Char = qb_pat {
            if qb_s >= qb_line.len() || qb_line[qb_s] >= 0x80 {
                return qb_got;
            }
            qb_got.push((qb_line[qb_s] as char).to_string());
            qb_s += 1;
            continue;
        }
        while qb_scan_space(qb_at_byte(qb_s)) {
            qb_s += 1;
        }
        let qb_start = qb_s;
        match qb_pat {
            QbPat::Word(qb_width) => {
                if qb_s >= qb_line.len() {
                    return qb_got;
                }
                while qb_s < qb_line.len() && !qb_scan_space(qb_line[qb_s]) {
                    let qb_b = qb_line[qb_s];
                    let qb_n = if qb_b < 0x80 { 1 } else if qb_b >= 0xF0 { 4 } else if qb_b >= 0xE0 { 3 } else { 2 };
                    if qb_s - qb_start + qb_n > *qb_width {
                        break;
                    }
                    qb_s += qb_n;
                }
            }
            QbPat::Int => {
                let mut qb_p = qb_s;
                if qb_at_byte(qb_p) == b'+' || qb_at_byte(qb_p) == b'-' {
                    qb_p += 1;
                }
                let qb_end = qb_digits(qb_p);
                if qb_end == qb_p {
                    return qb_got;
                }
                qb_s = qb_end;
            }
            _ => {
                let mut qb_p = qb_s;
                if qb_at_byte(qb_p) == b'+' || qb_at_byte(qb_p) == b'-' {
                    qb_p += 1;
                }
                let qb_whole = qb_digits(qb_p);
                let mut qb_count = qb_whole - qb_p;
                qb_p = qb_whole;
                if qb_at_byte(qb_p) == b'.' {
                    let qb_fraction = qb_digits(qb_p + 1);
                    qb_count += qb_fraction - (qb_p + 1);
                    qb_p = qb_fraction;
                }
                if qb_count == 0 {
                    return qb_got;
                }
                if qb_at_byte(qb_p) == b'e' || qb_at_byte(qb_p) == b'E' {
                    let mut qb_e = qb_p + 1;
                    if qb_at_byte(qb_e) == b'+' || qb_at_byte(qb_e) == b'-' {
                        qb_e += 1;
                    }
                    let qb_end = qb_digits(qb_e);
                    if qb_end > qb_e {
                        qb_p = qb_end;
                    }
                }
                qb_s = qb_p;
            }
        }
        qb_got.push(String::from_utf8_lossy(&qb_line[qb_start..qb_s]).into_owned());
    }
    qb_got
}
