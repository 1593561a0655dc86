// Pieces of the C++ run-time that the Windows program defines itself, in place of the static
// library's, which are built for newer processors than the targets' and bring in far more than
// the program uses (string formatting, a second string implementation, the demangler).
//
// The library's containers report a bad argument or an impossible size through these functions.
// They still throw, so that the dialog procedure's catch-all keeps a failing handler from ending
// the program while an update runs; the program catches no exception by its type, so the faults
// of the library's checks share one small exception type that carries the library's text.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class LibraryFault : public std::exception {
 public:
  explicit LibraryFault(const char* what) noexcept : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

namespace std {

void __throw_bad_alloc() {
  throw bad_alloc();
}
void __throw_bad_array_new_length() {
  throw bad_array_new_length();
}
void __throw_bad_exception() {
  throw bad_exception();
}
void __throw_bad_cast() {
  throw bad_cast();
}
void __throw_bad_typeid() {
  throw bad_typeid();
}
void __throw_logic_error(const char* what) {
  throw LibraryFault(what);
}
void __throw_domain_error(const char* what) {
  throw LibraryFault(what);
}
void __throw_invalid_argument(const char* what) {
  throw LibraryFault(what);
}
void __throw_length_error(const char* what) {
  throw LibraryFault(what);
}
void __throw_out_of_range(const char* what) {
  throw LibraryFault(what);
}
// The format's arguments (positions and sizes) are left out of the text.
void __throw_out_of_range_fmt(const char* what, ...) {
  throw LibraryFault(what);
}
void __throw_runtime_error(const char* what) {
  throw LibraryFault(what);
}
void __throw_range_error(const char* what) {
  throw LibraryFault(what);
}
void __throw_overflow_error(const char* what) {
  throw LibraryFault(what);
}
void __throw_underflow_error(const char* what) {
  throw LibraryFault(what);
}

}  // namespace std

namespace __gnu_cxx {

// The default terminate handler: the library's names the exception's type on the standard error
// stream, which a GUI program does not have, and brings the demangler for it.
void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
