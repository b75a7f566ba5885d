// What the engine needs of the file list window: rows with a name, a pointer
// to their entry, a check box and, in the details view of files, the size and
// date columns. The window class of the user interface implements it; tests
// use a recording fake.
#pragma once

#include <string>

class DisplayEntry;

class FileListView {
public:
    static constexpr int kNoImage = -1;

    virtual ~FileListView() = default;

    // Removes every row (the columns stay when `deleteColumns` is false).
    virtual void CleanFileList(bool deleteColumns) = 0;
    // Sizes the thumbnail image list to `count` slots.
    virtual void SetImageCount(int count) = 0;
    virtual void SetRedraw(bool on) = 0;
    // 1 while the list shows files (not drive properties).
    virtual int GetContent() const = 0;
    // 1 in the details view.
    virtual int GetViewMode() const = 0;
    // Inserts a row at `row` with the name in column 0; `image` is the row's
    // thumbnail slot or kNoImage. Returns the row's index.
    virtual int InsertRow(int row, std::wstring text, int image) = 0;
    virtual void SetRowData(int row, DisplayEntry* entry) = 0;
    virtual void SetRowCheck(int row, bool checked) = 0;
    virtual void SetRowText(int row, int column, std::wstring text) = 0;
};
