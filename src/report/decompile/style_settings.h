// What the decompiler does with every setting of the style parts: each
// attribute and child element of a cell format (xf), its alignment and
// protection, a font, a fill, a border and a differential format (dxf) is
// either read into the style record (and from there becomes a style key or
// a lossy text of its own), says nothing about a cell's look, or is
// carried only at the value that says nothing. A setting the table does not
// list, or one of the last kind at another value, is uncarried: the cell
// that uses it is named as lossy, so a setting the readers do not know
// cannot be dropped without a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/xml.h"

namespace tv::report {

enum class styleSettingUse {
  Read,         // read into the style record
  Bookkeeping,  // says nothing about the look (references, apply flags, a font's family class)
  Neutral,      // carried only at its neutral value
};

struct styleSetting {
  std::string_view element;  // the table the setting belongs to (an element's local name, or "borderLine")
  std::string_view name;     // the attribute's local name, or the child element's
  bool child = false;
  styleSettingUse use = styleSettingUse::Read;
  // A child that is read: the table its own settings are walked by ("" when
  // the child is read whole).
  std::string_view walk;
  // Neutral settings: a child's value is its attribute `valueAttr`; a value
  // not written reads as `absent`; the value `neutral` says nothing.
  // Compared as XML booleans where they are booleans.
  std::string_view valueAttr, absent, neutral;
};

// Every setting the readers know, table by table.
const std::vector<styleSetting>& styleSettings();

// Appends the settings of `node`, read by the table `element`, and of the
// children the table walks, that no style key and no lossy text of their
// own carries: "<table> <name>" for each (such as "xf quotePrefix" or
// "font outline"), in document order.
void uncarriedStyleSettings(const pugi::xml_node& node, std::string_view element, std::vector<std::string>& out);

}  // namespace tv::report
