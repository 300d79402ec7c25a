#pragma once

#include <compare>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace maplink {

struct tagOnePackData;
// Tells the record's maker that one of its texts now holds memory to free.
void NoteTextMade(const tagOnePackData& record);

// A text a record shows (its hex text, its time of day), made from the
// record by Make when it is first read rather than when the record is made:
// the recording thread pays for neither, and a record nobody looks at never
// builds them. Reads as a const std::string: every read gives the same text.
//
// Threads: any number of threads may read at once; the first read makes the
// text, the others wait for it. "owner" is the record this text belongs to
// and must outlive it (the text is a member of its owner).
template <std::string (*Make)(const tagOnePackData&)>
class RecordText {
 public:
  explicit RecordText(const tagOnePackData& owner) : m_Owner(owner) {}
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;

  const std::string& str() const {
    std::call_once(m_Made, [this] {
      m_Text = Make(m_Owner);
      NoteTextMade(m_Owner);
    });
    return m_Text;
  }
  operator const std::string&() const { return str(); }

  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  size_t size() const { return str().size(); }
  size_t length() const { return str().size(); }
  bool empty() const { return str().empty(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  size_t find(std::string_view text, size_t from = 0) const { return str().find(text, from); }
  std::string substr(size_t from, size_t count = std::string::npos) const { return str().substr(from, count); }

  friend bool operator==(const RecordText& text, std::string_view other) { return std::string_view(text.str()) == other; }
  friend std::strong_ordering operator<=>(const RecordText& text, std::string_view other) {
    return std::string_view(text.str()) <=> other;
  }
  friend std::string operator+(std::string_view left, const RecordText& right) {
    return std::string(left).append(right.str());
  }
  friend std::string operator+(const RecordText& left, std::string_view right) {
    return std::string(left.str()).append(right);
  }
  friend std::ostream& operator<<(std::ostream& out, const RecordText& text) { return out << text.str(); }

 private:
  const tagOnePackData& m_Owner;
  mutable std::once_flag m_Made;
  mutable std::string m_Text;
};

}  // namespace maplink
