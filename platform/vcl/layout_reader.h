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
// Children are created by class name, owned by the root and parented to the object
// they are nested in; the root's published fields of the same name are set to them.
// Anything wrong raises EReadError naming the source, the line and the object.
#include <string_view>

class TComponent;

namespace vcl {

void ReadLayout(std::string_view text, TComponent& root, std::string_view source_name);

}  // namespace vcl
