#pragma once
// Reads a stored layout (the text format below) into an existing root component:
//
//   object Form1: TForm1
//     Left = 247
//     Caption = 'Form1'
//     Font.Style = []
//     Align = alClient
//     OnCreate = FormCreate
//     object Scanpane1: TScanpane
//       Width = 366
//     end
//   end
//
// Children are created by class name (a class of one of the root's published fields,
// else a registered one), owned by the root and parented to the object they are nested
// in when that is a TWinControl; the root's published fields of the same name are set
// to them. Event properties take the name of one of the root's published methods of
// the event's type. Identifiers and names are compared without regard to case. Loaded
// runs on the root and every child once the whole text has been read.
//
// Anything wrong raises EReadError naming the source, the line and the object, as
//   "TFORM1, line 16, Scanpane1: Property PixelLen is read-only"
// What a child's constructor raises passes through unchanged; the children made so far
// stay owned by the root, which its owner then destroys.
#include <string_view>

namespace vcl {

class TComponent;

void ReadLayout(std::string_view text, TComponent& root, std::string_view source_name);

}  // namespace vcl
