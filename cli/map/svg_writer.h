// A small writer of SVG text: elements built attribute by attribute, with the escaping and the
// number forms the map uses (page coordinates to a tenth of a unit, style values in their
// shortest form), and a document that ends every line with CR LF like the tool's text files.
#pragma once

#include <string>
#include <string_view>

namespace varo_cli {

// text with &, <, > and " replaced by their entities, for element content and attribute values.
std::string XmlEscaped(std::string_view text);

// A page coordinate or length, to one decimal ("84.0").
std::string PageUnits(double value);

// Path data moving to the page point (x, y): "M92.0 84.0".
std::string MoveTo(double x, double y);

// One element: its start tag grows with each attribute, then it is closed empty, left open or
// given a text content.
class SvgElement {
  public:
    explicit SvgElement(std::string_view name);

    // name="value", the value escaped.
    SvgElement& Set(std::string_view attribute, std::string_view value);
    // A page coordinate or length (PageUnits).
    SvgElement& Coordinate(std::string_view attribute, double pageUnits);
    // A style value in its shortest form ("0.6", "3").
    SvgElement& Number(std::string_view attribute, double value);

    std::string Closed() const;                         // <name .../>
    std::string Opened() const;                         // <name ...>
    std::string WithText(std::string_view text) const;  // <name ...>text</name>, text escaped

  private:
    std::string name_;
    std::string tag_;
};

// <rect x=".." y=".." width=".." height=".." in page units; more attributes may follow.
SvgElement Rectangle(double left, double top, double width, double height);

class SvgDocument {
  public:
    void Line(std::string_view text);
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace varo_cli
