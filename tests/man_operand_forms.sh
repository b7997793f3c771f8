#!/bin/sh
# Each operand form in the manual page shows its literal prefix in bold and
# "digits" in italics, as a reader types and reads them.
# usage: man_operand_forms.sh MAN_PAGE
set -eu
rendered=$(groff -man -Tascii -P-c "$1" | cat -v)
for form in '0^H0' '0^H0x^Hx' '0^H0X^HX'; do
    printf '%s\n' "$rendered" | grep -qF "${form}_^Hd_^Hi_^Hg_^Hi_^Ht_^Hs" || {
        echo "the operand form $form is not shown bold, followed by italic digits" >&2
        exit 1
    }
done
