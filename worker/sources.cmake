# The worker's source files, relative to worker/, for the main build and the fuzzing build.
# Platform units come in pairs chosen here: _posix/_win by system, and extent sharing by cloning
# on Linux (_linux) with a stand-in that shares nothing elsewhere (_none).

# The document codec: standard library only.
set(FOLIVRA_PSD_CODEC_SOURCES
  psd/cursor.cpp
  psd/descriptor.cpp
  psd/document.cpp
  psd/extent_sharing.cpp
  psd/fd_sink.cpp
  psd/file_io.cpp
  psd/image_resources.cpp
  psd/layer_records.cpp
  psd/linked_files.cpp
  psd/source.cpp
  psd/structure.cpp
  psd/tagged_blocks.cpp
  psd/text.cpp
  psd/writer.cpp)
if(WIN32)
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/file_io_win.cpp psd/windows_paths_win.cpp)
else()
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/file_io_posix.cpp)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/extent_sharing_linux.cpp)
else()
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/extent_sharing_none.cpp)
endif()

# Slimming: XMP cleaning, document cleaning (PSD/PSB, PNG, JPEG, TIFF), verification and safe replacement.
set(FOLIVRA_SLIMMING_SOURCES
  formats/image_file.cpp
  formats/jpeg.cpp
  formats/md5.cpp
  formats/pieces.cpp
  formats/png.cpp
  formats/tiff.cpp
  formats/tiff_layers.cpp
  formats/zlib_stream.cpp
  slim/bulk_sharing.cpp
  slim/clean_document.cpp
  slim/failure.cpp
  slim/messages.cpp
  slim/process_file.cpp
  slim/rewrite.cpp
  slim/scan_file.cpp
  slim/signature.cpp
  slim/xml_rules.cpp
  slim/xmp.cpp
  slim/xmp_tree.cpp)
if(WIN32)
  list(APPEND FOLIVRA_SLIMMING_SOURCES slim/file_layer_win.cpp)
else()
  list(APPEND FOLIVRA_SLIMMING_SOURCES slim/file_layer_posix.cpp)
endif()
