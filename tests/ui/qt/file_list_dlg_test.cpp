// The file list reads one page of the catalog for the list's top row, in the
// order of the last header clicked, and leaves rows outside the page empty;
// the skipped-files list shows one "%08X: path" line per entry.

#include <string>

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QtTest>

#include "engine/catalog/catalog.h"
#include "support/scratch_dir.h"
#include "ui/qt/error_file_dlg.h"
#include "ui/qt/file_list_dlg.h"

namespace {

// `count` files "f000000", "f000001", ... with sizes growing with the number, in two folders.
void FillCatalog(Catalog& catalog, int count) {
  catalog.BeginTransaction();
  const std::int32_t rid = catalog.InsertRoot("/src", "/dest/src", "src");
  const std::int32_t a = catalog.InsertFolder(rid, "/a/", 1, 2, 3);
  const std::int32_t b = catalog.InsertFolder(rid, "/b/", 1, 2, 3);
  for (int i = 0; i < count; ++i) {
    std::string name = "f";
    const std::string number = std::to_string(i);
    name.append(6 - number.size(), '0').append(number);
    catalog.InsertFile(rid, i % 2 ? b : a, name, 1000 + i, 0x20, 1, 2, 3);
  }
  catalog.CommitTransaction();
}

QString Cell(FileListModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

void ClickHeader(QTableView& list, int column) {
  QHeaderView* header = list.horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
}

}  // namespace

class FileListDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void HeaderClicksInvertTheColumnsDirection() {
    orvtest::ScratchDir scratch;
    Catalog catalog;
    catalog.Create(scratch.path().string());
    FillCatalog(catalog, 250);
    CFileListDlg dialog(catalog, 123456);
    dialog.show();
    QCoreApplication::processEvents();
    FileListModel& model = dialog.Model();

    QCOMPARE(model.rowCount(), 250);
    QCOMPARE(QString::fromUtf8(model.OrderText().data()), QString("filename ASC"));
    QCOMPARE(Cell(model, 0, 0), QString("f000000"));
    QCOMPARE(Cell(model, 0, 1), QString("/src/a/"));
    QCOMPARE(Cell(model, 1, 1), QString("/src/b/"));

    struct Click {
      int column;
      const char* order;
      const char* first_name;
    };
    const Click clicks[] = {
        {2, "filesize DESC", "f000249"},  // a first click sorts descending
        {2, "filesize ASC", "f000000"},
        {1, "srcroot||path DESC", nullptr},
        {0, "filename DESC", "f000249"},
        {0, "filename ASC", "f000000"},
    };
    for (const Click& click : clicks) {
      ClickHeader(dialog.List(), click.column);
      QCOMPARE(QString::fromUtf8(model.OrderText().data()), QString(click.order));
      if (click.first_name) QCOMPARE(Cell(model, 0, 0), QString(click.first_name));
      else QCOMPARE(Cell(model, 0, 1), QString("/src/b/"));
    }
  }

  // Rows past the page of 100 stay empty until the list's top row moves
  // there; the page then starts at the new top row.
  void RowsOutsideThePageHaveNoText() {
    orvtest::ScratchDir scratch;
    Catalog catalog;
    catalog.Create(scratch.path().string());
    FillCatalog(catalog, 250);
    CFileListDlg dialog(catalog, 0);
    dialog.resize(600, 400);
    dialog.show();
    QCoreApplication::processEvents();
    FileListModel& model = dialog.Model();

    QCOMPARE(Cell(model, 99, 0), QString("f000099"));
    QCOMPARE(Cell(model, 100, 0), QString());
    dialog.List().scrollTo(model.index(150, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    QCOMPARE(model.PageFirstRow(), 150);
    QCOMPARE(Cell(model, 150, 0), QString("f000150"));
    QCOMPARE(Cell(model, 149, 0), QString());
    QCOMPARE(Cell(model, 2, 2), QString());
  }

  void HundredThousandFilesOpenWithOnePageRead() {
    orvtest::ScratchDir scratch;
    Catalog catalog;
    catalog.Create(scratch.path().string());
    FillCatalog(catalog, 100000);
    CFileListDlg dialog(catalog, 0);
    dialog.show();
    QCoreApplication::processEvents();
    QCOMPARE(dialog.Model().rowCount(), 100000);
    QVERIFY(dialog.Model().PageLoads() <= 2);  // a resize may mark the first page stale once
  }

  void SkippedLinesShowTheCodeInHexAndThePath() {
    const SkippedList skipped = {{"/home/u/x.txt", 32}, {"/home/u/ロック.db", 0xC0000022}};
    QCOMPARE(SkippedListText(skipped),
             std::string("00000020: /home/u/x.txt\nC0000022: /home/u/ロック.db\n"));
    CErrorFileDlg dialog(skipped);
    QCOMPARE(dialog.List().toPlainText(),
             QString::fromUtf8("00000020: /home/u/x.txt\nC0000022: /home/u/ロック.db\n"));
    QVERIFY(dialog.List().isReadOnly());
  }
};

QTEST_MAIN(FileListDlgTest)
#include "file_list_dlg_test.moc"
