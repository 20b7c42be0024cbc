#pragma once
// Where a formatter puts an output's text. It appends to text() and calls
// Piece() between rows or clades; once the text passes the sink's limit,
// Piece() hands it on (to a file, say) and starts afresh, so that a whole
// output is never held at once. Whoever made the sink calls Finish() after
// the formatter, to hand on the rest.
//
// StringSink keeps the whole text instead, for callers that want a string.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace trirec {

// The size past which a piece is handed on.
inline constexpr std::size_t kOutputPieceBytes = std::size_t{1} << 20;

class TextSink {
 public:
  explicit TextSink(std::size_t limit = kOutputPieceBytes) : limit_(limit) {}
  virtual ~TextSink() = default;
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  std::string* text() { return &text_; }
  void Piece() {
    if (text_.size() >= limit_) HandOn();
  }
  void Finish() { HandOn(); }

 protected:
  // Takes one piece; it is not called again after it returns false.
  virtual bool Take(std::string_view piece) = 0;

 private:
  void HandOn() {
    if (!text_.empty() && !failed_) failed_ = !Take(text_);
    text_.clear();
  }

  std::size_t limit_;
  std::string text_;
  bool failed_ = false;
};

class StringSink : public TextSink {
 public:
  StringSink() : TextSink(std::numeric_limits<std::size_t>::max()) {}
  // The whole text, when Finish was not called.
  std::string Release() { return std::move(*text()); }

 protected:
  bool Take(std::string_view) override { return true; }
};

}  // namespace trirec
