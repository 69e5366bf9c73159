#!/bin/sh
# Runs a program under valgrind's memcheck, for the code that runs inside libraries the sanitizers
# do not instrument (OpenSSL, GSSAPI): a finding (an invalid access, a jump on an undefined value, a
# definite leak) ends it with status 97. Without NETCOURIER_MEMCHECK set it runs nothing and ends
# with 77, which CTest reports as skipped: the tests that CMake's add_memcheck_test makes run so in
# an ordinary `ctest`, and ./test.sh runs them with `NETCOURIER_MEMCHECK=1 ctest -L memcheck`.
#   scripts/memcheck.sh PROGRAM [ARGUMENT...]
if [ -z "${NETCOURIER_MEMCHECK:-}" ]; then
  echo "memcheck: skipped, NETCOURIER_MEMCHECK is not set"
  exit 77
fi
exec valgrind --quiet --error-exitcode=97 --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --num-callers=40 --suppressions="$(dirname "$0")/memcheck.supp" "$@"
