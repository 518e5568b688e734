fn qb_string_write(text: String, dst: &mut String, size: usize, append: bool, w: &str) {
    let total = if append { dst.len() } else { 0 } + text.len();
    if size < 1 || total > size - 1 {
        qb_fault(w, format_args!("text of {} bytes does not fit a String of size {}", total, size));
    }
    if !append {
        dst.clear();
    }
    dst.push_str(&text);
}
