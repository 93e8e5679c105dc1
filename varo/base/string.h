// CString and CStringArray: the framework text type that the public signatures take and return,
// kept so that hosts written against those signatures compile unchanged; over std::string.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

class CString {
  public:
    CString() = default;
    CString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit as in the framework
    CString(std::string text) : text_(std::move(text)) {}   // NOLINT
    CString(std::string_view text) : text_(text) {}         // NOLINT

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    const char* GetString() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }  // NOLINT: as in the framework
    const std::string& str() const { return text_; }
    char GetAt(int index) const { return text_[static_cast<std::size_t>(index)]; }
    char operator[](int index) const { return GetAt(index); }

    // printf-style formatting; replaces the content.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // Position of the first occurrence at or after start, or -1.
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first, int count) const;
    CString& MakeUpper();
    // Removes trailing characters that appear in chars (default: white space).
    CString& TrimRight(const char* chars = " \t\r\n\v\f");
    CString& TrimLeft(const char* chars = " \t\r\n\v\f");

    CString& operator+=(const CString& other) {
        text_ += other.text_;
        return *this;
    }
    CString& operator+=(const char* other) {
        text_ += other ? other : "";
        return *this;
    }
    CString& operator+=(char c) {
        text_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) {
        return CString(a.text_ + b.text_);
    }
    friend CString operator+(const CString& a, const char* b) {
        return CString(a.text_ + (b ? b : ""));
    }
    friend CString operator+(const char* a, const CString& b) {
        return CString((a ? a : "") + b.text_);
    }
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, const char* b) { return a.text_ == (b ? b : ""); }

  private:
    std::string text_;
};

class CStringArray {
  public:
    int Add(const CString& text) {
        items_.push_back(text);
        return static_cast<int>(items_.size()) - 1;
    }
    int GetSize() const { return static_cast<int>(items_.size()); }
    int GetCount() const { return GetSize(); }
    const CString& GetAt(int index) const { return items_[static_cast<std::size_t>(index)]; }
    CString& operator[](int index) { return items_[static_cast<std::size_t>(index)]; }
    const CString& operator[](int index) const { return GetAt(index); }
    void RemoveAll() { items_.clear(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<CString> items_;
};
