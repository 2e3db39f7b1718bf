#pragma once
// Print and Print Preview of the view's captured picture through Qt's print support.

class CQVViewView;

// mode 1 asks for a printer and prints; 0 shows the print preview.
void startViewPrint(CQVViewView& view, int mode);
