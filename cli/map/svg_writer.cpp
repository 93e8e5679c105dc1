/*
 * Builds SVG text by appending to strings. An element extends its start tag with each attribute
 * and returns itself, so calls chain; the closing methods return a finished copy and leave the
 * element as it was. Values and text content are escaped on the way in, but element names,
 * attribute names and document lines are written as given.
 */
#include "svg_writer.h"

#include "text_output.h"

namespace varo_cli {

std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A single pass over the input, so the ampersand of an inserted entity is not escaped
        // again.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string PageUnits(double value) {
    return FormatFixed(value, 1);
}

std::string MoveTo(double x, double y) {
    std::string text = "M";
    text += PageUnits(x);
    text += ' ';
    text += PageUnits(y);
    return text;
}

// tag_ is built from name_, which works because name_ is declared first in the class and so
// initialised first.
SvgElement::SvgElement(std::string_view name) : name_(name), tag_("<" + name_) {}

// Appends without looking for an earlier value, so set each attribute once: XML forbids
// duplicates.
SvgElement& SvgElement::Set(std::string_view attribute, std::string_view value) {
    tag_ += ' ';
    tag_ += attribute;
    tag_ += "=\"";
    tag_ += XmlEscaped(value);
    tag_ += '"';
    return *this;
}

SvgElement& SvgElement::Coordinate(std::string_view attribute, double pageUnits) {
    return Set(attribute, PageUnits(pageUnits));
}

SvgElement& SvgElement::Number(std::string_view attribute, double value) {
    return Set(attribute, FormatNumber(value));
}

std::string SvgElement::Closed() const {
    return tag_ + "/>";
}

std::string SvgElement::Opened() const {
    return tag_ + ">";
}

std::string SvgElement::WithText(std::string_view text) const {
    return tag_ + ">" + XmlEscaped(text) + "</" + name_ + ">";
}

SvgElement Rectangle(double left, double top, double width, double height) {
    SvgElement rect("rect");
    rect.Coordinate("x", left)
        .Coordinate("y", top)
        .Coordinate("width", width)
        .Coordinate("height", height);
    return rect;
}

void SvgDocument::Line(std::string_view text) {
    text_ += text;
    text_ += "\r\n";
}

}  // namespace varo_cli
