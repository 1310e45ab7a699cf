#pragma once

class QApplication;

namespace kro {

// The look of both programs: one style sheet from the resources.
void applySkin(QApplication& application);

}  // namespace kro
