#pragma once

#include <QDialog>

namespace kro::client {

// "About Kestrova Client": the program picture, the version and where to find us.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent);
};

}  // namespace kro::client
