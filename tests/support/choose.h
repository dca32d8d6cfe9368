#pragma once
// Picks a combo box item as a user does: the wizard reacts to activated(), not to a changed index.
#include <QComboBox>

inline void Choose(QComboBox* c, int index) {
    c->setCurrentIndex(index);
    emit c->activated(index);
}
