// A small test harness for the Windows build, whose tests run under Wine: TEST registers a case,
// CHECK records a failed condition with its place and goes on.
#pragma once

#include <string>
#include <vector>

namespace fwu::wintest {

using TestFunction = void (*)();

struct TestCase {
  const char* name;
  TestFunction function;
};

std::vector<TestCase>& Registry();
void Fail(const char* file, int line, const std::string& what);

struct Registration {
  Registration(const char* name, TestFunction function) { Registry().push_back({name, function}); }
};

}  // namespace fwu::wintest

#define TEST(name)                                                             \
  static void name();                                                          \
  static const ::fwu::wintest::Registration name##_registration(#name, &name); \
  static void name()

#define CHECK(condition)                                                    \
  do {                                                                      \
    if (!(condition)) ::fwu::wintest::Fail(__FILE__, __LINE__, #condition); \
  } while (0)

#define CHECK_EQ(actual, expected)                                                  \
  do {                                                                              \
    const auto& check_actual = (actual);                                            \
    const auto& check_expected = (expected);                                        \
    if (!(check_actual == check_expected))                                          \
      ::fwu::wintest::Fail(__FILE__, __LINE__,                                      \
                           std::string(#actual " == " #expected ": got ") +         \
                               ::fwu::wintest::Show(check_actual) + ", expected " + \
                               ::fwu::wintest::Show(check_expected));               \
  } while (0)

namespace fwu::wintest {
inline std::string Show(const std::string& value) {
  return "\"" + value + "\"";
}
inline std::string Show(const char* value) {
  return "\"" + std::string(value) + "\"";
}
template <typename T>
std::string Show(const T& value) {
  return std::to_string(value);
}
}  // namespace fwu::wintest
