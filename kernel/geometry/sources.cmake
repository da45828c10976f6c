# Sources of kernellib in kernel/geometry/.
list(APPEND KERNELLIB_SOURCES
  geometry/blend_services.cpp
  geometry/blender_paint.cpp
  geometry/contour_engine.cpp
  geometry/flattening_need.cpp
  geometry/flattening_prepass.cpp
  geometry/prepass_vectorizer.cpp
  geometry/opacity_vectorizer.cpp
  geometry/geo_flattener.cpp
  geometry/geo_mapper_bridge.cpp
  geometry/flatten_picture.cpp
  geometry/flattener_cache.cpp
  geometry/spa_setter.cpp
  geometry/flattening_visitors.cpp
  geometry/model_access.cpp
  geometry/flattener_paint_handler.cpp
  geometry/flattener_settings.cpp
  geometry/paint_blender.cpp
  geometry/paint_combiners.cpp
  geometry/progress.cpp
  geometry/set_operations.cpp
  geometry/stroker.cpp
)
# The geometry layers under the set operations; linked once kernellib exists.
cmake_language(DEFER CALL target_link_libraries kernellib_obj PUBLIC
  adtlib curvefit geomaplib offsetlib setoplib)
cmake_language(DEFER CALL target_link_libraries kernellib PUBLIC
  adtlib curvefit geomaplib offsetlib setoplib)
