#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QString>
#include <QTest>

#include "app/tests/event_waits.h"
#include "toolkit/combo.h"

namespace lt::apptest {

// Picks the entry `text` of a combo box as a user does: a click opens its
// list (its entries are made as it opens), Down moves to the entry and
// Return takes it.
inline void PickComboEntry(CComboUI* combo, const std::string& text) {
    ASSERT_NE(combo, nullptr);
    QComboBox* native = combo->NativeCombo();
    ASSERT_NE(native, nullptr);
    QTest::mouseClick(native, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([native] { return native->view()->isVisible(); }));
    const int index = native->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text;
    QAbstractItemView* view = native->view();
    for (int i = view->currentIndex().row(); i < index; ++i) {
        QTest::keyClick(view, Qt::Key_Down);
    }
    ASSERT_EQ(view->currentIndex().row(), index);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([native] { return !native->view()->isVisible(); }));
}

}  // namespace lt::apptest
