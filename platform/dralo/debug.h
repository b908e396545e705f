// Debug tracing by numbered codes. Nothing is written unless the code is
// enabled; enabled lines go, one at a time, to the sink the caller installs
// (none by default), so the libraries never write to the standard streams.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace qxSupport {

class Debug {
 public:
  using Sink = std::function<void(const std::string& function, int code, const std::string& line)>;

  // The one instance of the process.
  static Debug& getInstance();

  void enable(int code, bool on = true);
  bool isEnabled(int code) const { return codes_.count(code) != 0; }
  void setSink(Sink sink) { sink_ = std::move(sink); }
  void write(const std::string& function, int code, const std::string& line) const;

 private:
  std::set<int> codes_;
  Sink sink_;
};

// A printer of one function under one code: each print is a printf-style line
// handed to the sink while the code is enabled.
class DebugPrint {
 public:
  DebugPrint(const char* function, int code) : function_(function), code_(code) {}
  void print(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  const char* function_;
  int code_;
};

}  // namespace qxSupport
