// The kinds of what a routing element holds between the inflows of its routing subbasin and
// the water that leaves it downstream. Channels carry the tributaries' water to the outlet,
// where it is summed into the routing subbasin's slot; the kinds at the outlet (reservoirs,
// and lakes, which hold their water on cells under a level-volume relation) then take that
// outflow one after the other, in the order of the description, each handing its outflow to
// the next.
//
// An element's parts are listed in step order (routing/routingelement.h, parts) and routed by
// the one switch of routingclass::RoutePart (routing/routingstep.cpp): a new kind is a value
// here, its folder, and its case there. Reservoirs are routing/reservoir/reservoir.h, lakes
// routing/lake/lakeelement.h.
#pragma once

namespace torrix {

enum class ElementKind { channel, reservoir, lake };

// Where a kind acts in the element's step.
enum class ElementStage {
  toOutlet, // routes a slot's water and adds it to the outlet's sub-interval flows
  atOutlet  // takes the outlet's summed outflow and replaces it by its own
};

constexpr ElementStage StageOf(ElementKind kind) {
  return kind == ElementKind::channel ? ElementStage::toOutlet : ElementStage::atOutlet;
}

// One part of an element: its kind and its number among the element's parts of that kind
// (a channel's k, 1-based).
struct ElementPart {
  ElementKind kind = ElementKind::channel;
  int number = 0;
};

} // namespace torrix
