#!/usr/bin/env bash
# The service library exports its one class and nothing else: every member,
# public and private, the vtable, the type info and s_pInstance. Loading it runs
# no initialiser of ours.
# A Windows DLL (MinGW) is read with the cross binutils given after it: its
# export table stands for ELF's dynamic symbol table.
set -euo pipefail
usage="usage: check-exports.sh path/to/libOrvoLytLocalDbService.so | path/to/libOrvoLytLocalDbService.dll OBJDUMP NM CXXFILT"
lib=${1:?$usage}
if [[ $lib == *.dll ]]; then
  objdump=${2:?$usage} nm=${3:?$usage} cxxfilt=${4:?$usage}
else
  objdump="" nm=nm cxxfilt=c++filt
fi
for tool in "$nm" "$cxxfilt" ${objdump:+"$objdump"}; do
  command -v "$tool" >/dev/null || { echo "check-exports: '$tool' is missing (install binutils)" >&2; exit 2; }
done

if [[ -n $objdump ]]; then
  # The names after "[Ordinal/Name Pointer] Table", one a line as "[ n] name".
  exported=$("$objdump" -p "$lib" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && /^[ \t]*\[/ { print $NF; next } { table = 0 }' |
    "$cxxfilt" | sort -u)
else
  exported=$("$nm" -D --defined-only "$lib" | "$cxxfilt" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' | sort -u)
fi
status=0

stray=$(grep -v -E '^((vtable|typeinfo|typeinfo name) for )?orvolyt::OrvoLocalDbService(::|$)' <<<"$exported" || true)
if [[ -n "$stray" ]]; then
  echo "symbols exported beyond the class:" >&2
  echo "$stray" >&2
  status=1
fi

required=(
  'orvolyt::OrvoLocalDbService::Get()'
  'orvolyt::OrvoLocalDbService::GetComponentOfMaxVersion(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&, std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&) const'
  'orvolyt::OrvoLocalDbService::GetComponentsMaxVersion(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&, std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&)'
  'orvolyt::OrvoLocalDbService::IsComponentSyncable(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&, std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&, int const&, bool const&) const'
  'orvolyt::OrvoLocalDbService::GetLastSyncTimeStamp(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >, std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >&) const'
  'orvolyt::OrvoLocalDbService::SyncComponent(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&, std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&, int const&, std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >&) const'
  'orvolyt::OrvoLocalDbService::SyncComponents(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >&) const'
  'orvolyt::OrvoLocalDbService::GetLocalDb(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&) const'
  'orvolyt::OrvoLocalDbService::GetLastSyncTimeStampPath(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >) const'
  'orvolyt::OrvoLocalDbService::OrvoLocalDbService()'
  'orvolyt::OrvoLocalDbService::OrvoLocalDbService(orvolyt::OrvoLocalDbService const&)'
  'orvolyt::OrvoLocalDbService::operator=(orvolyt::OrvoLocalDbService const&)'
  'orvolyt::OrvoLocalDbService::~OrvoLocalDbService()'
  'orvolyt::OrvoLocalDbService::s_pInstance'
  'vtable for orvolyt::OrvoLocalDbService'
  'typeinfo for orvolyt::OrvoLocalDbService'
)
for symbol in "${required[@]}"; do
  if ! grep -qxF "$symbol" <<<"$exported"; then
    echo "not exported: $symbol" >&2
    status=1
  fi
done

# Static objects with constructors leave a _GLOBAL__sub_I_ function behind.
# Read whole first: grep -q would end the pipe early, and pipefail would take
# nm's broken pipe for "not found".
initialisers=$("$nm" "$lib" | "$cxxfilt" | grep '_GLOBAL__sub_I' || true)
if [[ -n $initialisers ]]; then
  echo "the library has dynamic initialisation:" >&2
  echo "$initialisers" >&2
  status=1
fi

[[ $status -eq 0 ]] && echo "exports: $(wc -l <<<"$exported") symbols, all of orvolyt::OrvoLocalDbService; no dynamic initialisation"
exit $status
