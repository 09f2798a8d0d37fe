// The window's report lists: which page each one lives on, the page titles, the column
// titles and initial widths, and the page names the command-line tool uses. Both front
// ends build their lists from this one table.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tessor {

enum class ListId : std::size_t {
  PeInfo,       // 超级列表框1
  Subroutines,  // 列表框1
  Imports,      // 超级列表框_函数列表
  Images,       // 超级列表框_PE文件
  Sections,     // 超级列表框_区段列表
  Exports,      // 超级列表框_导出函数
  Markers,      // 超级列表框_保护标记
  Signatures,   // esig列表框
  Home,         // 广告列表框
  // The lists of the rest of the PE's structure, after the designed ones: the
  // command-line pages of the same names, and the window's "资源" and "目录" pages.
  Resources,
  Version,
  Tls,
  LoadConfig,
  Relocations,
  Exceptions,
  DelayImports,
  BoundImports,
  Rich,
  Overlay,
  // The file's identity and its texts.
  Hashes,
  Signature,
  Strings,
};

// The designed lists, one per page of the window's design.
inline constexpr std::size_t kListCount = 9;
inline constexpr std::size_t kStructureListCount = 13;

struct ColumnDef {
  std::string_view title;
  int width;
};

struct ListDef {
  ListId id;
  std::string_view control;  // the control's name in the window's design
  int page;                  // page of the tab control, from 0
  std::string_view pageTitle;
  std::string_view cliName;  // empty: not offered by the command-line tool
  std::span<const ColumnDef> columns;
};

namespace columns {
inline constexpr ColumnDef kPeInfo[] = {{"名称", 200}, {"基地址", 300}};
inline constexpr ColumnDef kSubroutines[] = {{"名称", 160}, {"地址", 100}, {"库名", 100}, {"OD假名称", 200}};
// The designed five, then the DLL each function comes from.
inline constexpr ColumnDef kImports[] = {{"Thunk RAV", 80}, {"Thunk 偏移", 80}, {"Thunk 值", 80},
                                         {"提示/序数", 80}, {"API 名称", 200},  {"DLL名称", 160}};
inline constexpr ColumnDef kImages[] = {{"PE文件", 110},  {"起点", 100},     {"长度", 100},
                                        {"运行平台", 70}, {"项目格式", 120}, {"后缀名", 100}};
inline constexpr ColumnDef kSections[] = {{"名称", 80},   {"V.偏移", 80}, {"V.大小", 80},
                                          {"R.偏移", 80}, {"R.大小", 80}, {"标志", 80}};
inline constexpr ColumnDef kExports[] = {{"序数", 80}, {"RAV", 80}, {"偏移", 80}, {"名称", 200}};
inline constexpr ColumnDef kMarkers[] = {{"保护标记", 200}, {"数据", 500}};
inline constexpr ColumnDef kSignatures[] = {{"名称", 160}, {"地址", 100}, {"库名", 200}};
inline constexpr ColumnDef kHome[] = {{"名称", 500}};
inline constexpr ColumnDef kResources[] = {{"类型", 130}, {"名称", 120}, {"语言", 60},  {"RVA", 80},
                                           {"偏移", 80},  {"大小", 80},  {"代码页", 60}};
inline constexpr ColumnDef kFields[] = {{"名称", 200}, {"值", 400}};
inline constexpr ColumnDef kRelocations[] = {{"页RVA", 80}, {"类型", 80}, {"RVA", 80}};
inline constexpr ColumnDef kExceptions[] = {{"起始RVA", 80}, {"结束RVA", 80}, {"展开信息RVA", 100}};
inline constexpr ColumnDef kDelayImports[] = {{"DLL名称", 160},  {"Thunk RVA", 80}, {"Thunk 偏移", 80},
                                              {"Thunk 值", 130}, {"提示/序数", 80}, {"API 名称", 200}};
inline constexpr ColumnDef kBoundImports[] = {{"DLL名称", 200}, {"时间戳", 80}, {"转发自", 200}};
inline constexpr ColumnDef kRich[] = {{"产品ID", 80}, {"构建号", 80}, {"数量", 80}};
inline constexpr ColumnDef kStrings[] = {{"偏移", 80}, {"区段", 80}, {"RVA", 80}, {"编码", 70}, {"文本", 600}};
}  // namespace columns

// In page order; element i describes ListId i.
inline constexpr std::array<ListDef, kListCount> kLists = {{
    {ListId::PeInfo, "超级列表框1", 0, "pe信息", "pe", columns::kPeInfo},
    {ListId::Subroutines, "列表框1", 1, "伪代码", "subs", columns::kSubroutines},
    {ListId::Imports, "超级列表框_函数列表", 2, "导入表", "imports", columns::kImports},
    {ListId::Images, "超级列表框_PE文件", 3, "PE资源", "images", columns::kImages},
    {ListId::Sections, "超级列表框_区段列表", 4, "区段", "sections", columns::kSections},
    {ListId::Exports, "超级列表框_导出函数", 5, "导出表", "exports", columns::kExports},
    {ListId::Markers, "超级列表框_保护标记", 6, "保护标记", "markers", columns::kMarkers},
    {ListId::Signatures, "esig列表框", 7, "支持库", "esig", columns::kSignatures},
    {ListId::Home, "广告列表框", 8, "首页", "", columns::kHome},
}};

// The structure lists, in ListId order after the designed ones. They have no page of the
// design (page -1): the window shows them on pages of their own.
inline constexpr std::array<ListDef, kStructureListCount> kStructureLists = {{
    {ListId::Resources, "", -1, "资源", "resources", columns::kResources},
    {ListId::Version, "", -1, "版本信息", "version", columns::kFields},
    {ListId::Tls, "", -1, "TLS", "tls", columns::kFields},
    {ListId::LoadConfig, "", -1, "加载配置", "loadconfig", columns::kFields},
    {ListId::Relocations, "", -1, "重定位", "relocations", columns::kRelocations},
    {ListId::Exceptions, "", -1, "异常表", "exceptions", columns::kExceptions},
    {ListId::DelayImports, "", -1, "延迟导入", "delayimports", columns::kDelayImports},
    {ListId::BoundImports, "", -1, "绑定导入", "boundimports", columns::kBoundImports},
    {ListId::Rich, "", -1, "Rich头", "rich", columns::kRich},
    {ListId::Overlay, "", -1, "附加数据", "overlay", columns::kFields},
    {ListId::Hashes, "", -1, "哈希", "hashes", columns::kFields},
    {ListId::Signature, "", -1, "数字签名", "signature", columns::kFields},
    {ListId::Strings, "", -1, "字符串", "strings", columns::kStrings},
}};

constexpr const ListDef& ListDefinition(ListId id) {
  const auto index = static_cast<std::size_t>(id);
  return index < kListCount ? kLists[index] : kStructureLists[index - kListCount];
}

// The list that the command-line page name selects, or nullptr.
constexpr const ListDef* FindListByCliName(std::string_view name) {
  for (const auto& def : kLists)
    if (!def.cliName.empty() && def.cliName == name) return &def;
  for (const auto& def : kStructureLists)
    if (def.cliName == name) return &def;
  return nullptr;
}

}  // namespace tessor
