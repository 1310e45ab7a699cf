/*
 * Declares the About dialog TfrmAbout in the kro namespace.
 */
#pragma once

#include <QDialog>

namespace kro {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent);
};

}  // namespace kro
