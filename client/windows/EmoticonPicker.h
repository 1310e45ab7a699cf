#pragma once

#include <QFrame>

namespace kro::client {

// The emoticon picker: 60 buttons in 5 rows of 12. A click puts that emoticon into the target
// box at its cursor and closes the picker; losing the focus closes it too.
class EmoticonPicker : public QFrame {
    Q_OBJECT
public:
    static constexpr int kColumns = 12;

    explicit EmoticonPicker(QWidget* parent = nullptr);

Q_SIGNALS:
    void picked(int index);
};

}  // namespace kro::client
