# The generated C project files bench/gen.sh and bench/plan.sh measure.
# Source it, then call write_unit_file F WORKER for F in 0..49, or
# write_units_project N for a root.qb and N plain unit files.
#
# write_unit_file F WORKER: file_F.qb with 100 abilities: 4 functions of a
# chain through every file, 9 units of 10 abilities (a value with its data
# read, a call, a set, prints with ${...}, an if and a loop with their
# lists) and prints: with WORKER 1 one of them reads module.worker's output
# (the project declares that module), else all six are plain.
write_unit_file() {
  local f=$1 worker=$2 j g ret k n x
  {
    for j in 0 1 2 3; do
      g=$((f * 4 + j))
      if [ $g = 0 ]; then ret="a + 1"; else ret="fn_$((g - 1))(a) + 1"; fi
      cat <<EOF
ability "function" "fn_$g" {
  params  = [{ name = "a", type = Int }]
  returns = Int
  return  = $ret
}

EOF
    done
    for k in $(seq 0 8); do
      n="${f}_${k}"
      cat <<EOF
ability "value" "v_$n" {
  type    = Int
  initial = $k
}

data "value" "v_$n" {
  of = ability.value.v_$n
}

ability "call" "c_$n" {
  function = ability.function.fn_$((f * 4 + k % 4))
  args     = [data.value.v_$n.current]
  result   = ability.value.v_$n
}

ability "set" "s_$n" {
  target     = ability.value.v_$n
  value      = data.value.v_$n.current + const.base
  depends_on = [ability.call.c_$n]
}

ability "print" "p_$n" {
  message    = "v_$n is \${data.value.v_$n.current}"
  depends_on = [ability.set.s_$n]
}

ability "if" "i_$n" {
  condition  = data.value.v_$n.current > 3
  then       = [ability.print.t_$n]
  else       = [ability.print.e_$n]
  depends_on = [ability.print.p_$n]
}

ability "print" "t_$n" {
  message = "big"
}

ability "print" "e_$n" {
  message = "small"
}

ability "loop" "l_$n" {
  while      = data.value.v_$n.current < 10
  body       = [ability.print.b_$n, ability.set.b2_$n]
  depends_on = [ability.if.i_$n]
}

ability "print" "b_$n" {
  message = "step \${data.value.v_$n.current}"
}

ability "set" "b2_$n" {
  target = ability.value.v_$n
  value  = data.value.v_$n.current + 1
}

EOF
    done
    if [ "$worker" = 1 ]; then
      cat <<EOF
ability "print" "w_$f" {
  message = "worker $((f * 4)) gives \${module.worker[$((f * 4))].out}"
}
EOF
      for x in 0 1 2 3 4; do
        printf 'ability "print" "x_%s_%s" {\n  message = "plain %s"\n}\n\n' "$f" "$x" "$x"
      done
    else
      for x in 0 1 2 3 4 5; do
        printf 'ability "print" "x_%s_%s" {\n  message = "plain %s"\n}\n\n' "$f" "$x" "$x"
      done
    fi
  } > "file_$f.qb"
}

# write_units_project N: root.qb with the constant the units read, and the
# plain unit files 0..N-1.
write_units_project() {
  local f
  cat > root.qb <<'EOF'
constant "base" {
  type    = Int
  default = 5
}
EOF
  for f in $(seq 0 $(($1 - 1))); do write_unit_file "$f" 0; done
}
