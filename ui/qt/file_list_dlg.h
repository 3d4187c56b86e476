#pragma once
// CFileListDlg: the file list a run shows before its executing pass, so the
// user can look through every selected file and continue or cancel. The
// list holds no rows of its own: FileListModel reads one page of 100 rows
// from the run's catalog for the list's top row, in the order of the sort
// column, and rows outside that page have no text -- so a list of any
// length opens at once.
//
// Clicking a column header inverts that column's direction and sorts by it;
// a column starts ascending, so its first click sorts it descending.
//
// GUI thread only. The catalog does not change while the dialog is shown:
// the worker that filled it waits for the answer.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>

#include "engine/catalog/catalog.h"

class QTableView;

class FileListModel : public QAbstractTableModel {
 public:
  explicit FileListModel(Catalog& catalog, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The list's top row: the page is read again when it starts elsewhere.
  void SetTopRow(int row);
  // A header click: inverts `column`'s direction, sorts by it, rereads.
  void ClickColumn(int column);
  // The page is read again at the next row shown (after a resize).
  void MarkStale();

  FileListColumn SortColumn() const { return sort_column_; }
  bool Descending(FileListColumn column) const;
  // The ORDER BY text of the current sort.
  std::string_view OrderText() const;
  int PageFirstRow() const { return page_first_; }
  // Page reads since the model was made.
  int PageLoads() const { return page_loads_; }

 private:
  void LoadPage(int first_row) const;

  Catalog& catalog_;
  int row_count_ = 0;
  int top_row_ = 0;
  FileListColumn sort_column_ = FileListColumn::Name;
  std::array<bool, 3> descending_{};
  // The cached page, read on demand from const data(); -1: none.
  mutable int page_first_ = -1;
  mutable std::vector<FileListRow> page_;
  mutable int page_loads_ = 0;
};

class CFileListDlg : public QDialog {
  Q_OBJECT

 public:
  // `selected_bytes`: the selection's total size, shown under the list.
  CFileListDlg(Catalog& catalog, std::int64_t selected_bytes, QWidget* parent = nullptr);

  // Modal; true for "continue", false for "cancel".
  bool Ask();

  FileListModel& Model() { return model_; }
  QTableView& List() { return *list_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  FileListModel model_;
  QTableView* list_;
};
