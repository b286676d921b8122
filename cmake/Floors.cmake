# The floors of the source, lowest first: a folder may include and call the folders it lists,
# never one above it. document and graph are one floor and use each other: the archive exchange
# ties them (graph's values read and write themselves through document's archive cursor, and
# document's project creates graph's operators).
set(QUOLM_FLOORS base platform device_assets device document graph deferred scene image simulation app)
set(QUOLM_USES_base base)
set(QUOLM_USES_platform base platform)
set(QUOLM_USES_device_assets base platform device_assets)
set(QUOLM_USES_device base platform device_assets device)
set(QUOLM_USES_document base platform device_assets device document graph)
set(QUOLM_USES_graph ${QUOLM_USES_document})
set(QUOLM_USES_deferred ${QUOLM_USES_graph} deferred)
set(QUOLM_USES_scene ${QUOLM_USES_deferred} scene)
set(QUOLM_USES_image ${QUOLM_USES_deferred} image)
set(QUOLM_USES_simulation ${QUOLM_USES_deferred} simulation)
set(QUOLM_USES_app ${QUOLM_FLOORS})

# The floor a path below src/ (a source file or an include) belongs to, empty when none.
function(quolm_floor_of path out)
  if(path MATCHES "^device/assets/")
    set(${out} device_assets PARENT_SCOPE)
  elseif(path MATCHES "^([a-z]+)/")
    list(FIND QUOLM_FLOORS "${CMAKE_MATCH_1}" index)
    if(index GREATER -1)
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
      set(${out} "" PARENT_SCOPE)
    endif()
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The folder below src/ a floor's sources live in.
function(quolm_floor_folder floor out)
  string(REPLACE "_" "/" folder ${floor})
  set(${out} ${folder} PARENT_SCOPE)
endfunction()
