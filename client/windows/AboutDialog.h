#pragma once

#include <QDialog>

namespace kro::client {

// "About Kestrova Client": the program picture, the version and where to find us.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
};

}  // namespace kro::client
